#include "app/StopCleanup.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <thread>

#include "util/Error.h"
#include "util/TempFiles.h"

namespace korvath {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The thread that takes the stop signals, which every other thread blocks:
// a stop then never interrupts a thread in the middle of making its file, so
// making one needs no signal mask of its own. The signal raised again, once
// the files are gone, ends the process with the default action, and the
// parent sees the signal as the cause.
void RemoveTempFilesOnStop(sigset_t stops) {
  int signal = 0;
  while (::sigwait(&stops, &signal) != 0) {
  }
  platform::RemoveTempFilesForStop();
  ::signal(signal, SIG_DFL);
  sigset_t raised;
  sigemptyset(&raised);
  sigaddset(&raised, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &raised, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // not reached: the signal ends the process
}

}  // namespace

void InstallStopCleanup() {
  // A write to a closed pipe (the output piped into a program that has quit)
  // fails with EPIPE, and one past the file size limit with EFBIG: errors
  // that end the run (the closed output quietly), after which its temporary
  // files go as after any failure.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal : kStopSignals) {
    // A signal that the starter has the program ignore (nohup) stays ignored.
    struct sigaction old{};
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaddset(&stops, signal);
  }
  // Blocked before any other thread starts, so that every thread inherits it.
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &stops, &before);
  try {
    std::thread(RemoveTempFilesOnStop, stops).detach();
  } catch (const std::system_error& e) {
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw Error("Cannot start the program's threads. " + e.code().message());
  }
}

}  // namespace korvath
