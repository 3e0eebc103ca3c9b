#include "util/TempFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <random>
#include <thread>

#include "util/Error.h"
#include "util/Process.h"
#include "util/SystemFiles.h"
#include "util/TempFileTable.h"

namespace korvath {

namespace {

// The temporary files of the open writers, for the stop handler.
constinit platform::TempFileTable<char, 4096> tempFiles;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// FileWriter's failure when another run holds its temporary file; no errno
// value is negative.
constexpr int kHeldByAnotherRun = -1;

// The open file's identity, when it is the file that the path names now.
std::optional<platform::FileId> IdIfNamed(const char* path, int fd) {
  struct stat named, open;
  if (::lstat(path, &named) != 0 || ::fstat(fd, &open) != 0) return std::nullopt;
  const platform::FileId id = platform::IdOf(open);
  if (platform::IdOf(named) != id) return std::nullopt;
  return id;
}

struct LockedTemp {
  int fd = -1;
  platform::FileId id;
};

// Creates the temporary file and takes its lock, which tells other runs that
// it is in use; the system drops the lock with the process. A file of that
// name that nobody holds was left by a run that was cut off: it is removed
// under its lock, once it is sure that the name still leads to it. A file just
// made may be taken for such a leftover by another run before its maker has
// locked it; the maker then finds its name gone and makes another.
LockedTemp CreateLockedTemp(const char* temp) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        if (const std::optional<platform::FileId> id = IdIfNamed(temp, fd)) return {fd, *id};
      ::close(fd);
      continue;
    }
    if (errno != EEXIST) return {};
    fd = ::open(temp, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // renamed or removed meanwhile
      return {};
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error == EWOULDBLOCK ? kHeldByAnotherRun : error;
      return {};
    }
    if (IdIfNamed(temp, fd)) ::unlink(temp);
    ::close(fd);
  }
  errno = kHeldByAnotherRun;
  return {};
}

// Only async-signal-safe calls. Several workers may fault at once: the first
// ends the process, the others wait for that. A bus error outside the archive's
// mapping ends the process as the system would.
void EndOnArchiveCutShort(int signal, siginfo_t* info, void*) {
  if (!platform::InLatestMapping(info->si_addr)) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return;
  }
  static constinit std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;) ::pause();
  }
  tempFiles.RemoveAll([](const char* path) { ::unlink(path); });
  static constexpr char kMessage[] =
      "ERROR: The archive was cut short by another program while it was read; "
      "run again when nothing else writes it\n";
  [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, kMessage, sizeof kMessage - 1);
  ::_exit(1);
}

// The thread that takes the stop signals, which every other thread blocks:
// a stop then never interrupts a thread in the middle of making its file, so
// making one needs no signal mask of its own. The signal raised again, once
// the files are gone, ends the process with the default action, and the
// parent sees the signal as the cause.
void RemoveTempFilesOnStop(sigset_t stops) {
  int signal = 0;
  while (::sigwait(&stops, &signal) != 0) {
  }
  tempFiles.RemoveAll([](const char* path) { ::unlink(path); });
  ::signal(signal, SIG_DFL);
  sigset_t raised;
  sigemptyset(&raised);
  sigaddset(&raised, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &raised, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // not reached: the signal ends the process
}

}  // namespace

namespace platform {

FileWriter::FileWriter(const std::string& path, TempName name) : path_(path) {
  if (name == TempName::Beside) OpenTemp(path + kTempSuffix);
  // A target name near the file system's limit has no room for the suffix.
  if (name == TempName::Unique || error_ == ENAMETOOLONG) {
    error_ = 0;
    OpenTemp(FolderOf(path) + "korvath-" + std::to_string(std::random_device()()) + kTempSuffix);
  }
}

void FileWriter::OpenTemp(const std::string& temp) {
  temp_ = temp;
  if (!tempFiles.BeginCreate()) {
    for (;;) ::pause();  // the process ends any moment now; no new file may appear
  }
  // Listed before it exists, so that no stop can come between the two; a
  // name that is not this writer's file (another run's) leaves the list
  // before a stop may remove what it names.
  listing_.Take(temp_);
  const LockedTemp made = CreateLockedTemp(temp_.c_str());
  const int openError = errno;
  if (made.fd < 0) listing_.Drop();
  tempFiles.EndCreate();
  if (made.fd < 0) {
    error_ = openError;
    return;
  }
  fd_ = made.fd;
  id_ = made.id;
  tempExists_ = true;
}

std::optional<FileId> FileWriter::Id() const {
  if (fd_ < 0) return std::nullopt;
  return id_;
}

FileWriter::~FileWriter() {
  // Removed while still locked, so that the name cannot be another run's by then.
  if (tempExists_) ::unlink(temp_.c_str());
  Close();
  listing_.Drop();
}

void FileWriter::Listing::Take(const std::string& temp) noexcept {
  Drop();
  slot_ = tempFiles.Add(temp);
}

void FileWriter::Listing::Drop() noexcept {
  tempFiles.Drop(slot_);
  slot_ = -1;
}

void FileWriter::Fail(int error) {
  if (error_ == 0) error_ = error;
}

void FileWriter::Close() {
  if (fd_ >= 0 && ::close(fd_) != 0) Fail(errno);
  fd_ = -1;
}

void FileWriter::Write(const void* data, size_t size) {
  WriteAt(size_, data, size);
}

void FileWriter::WriteAt(uint64_t offset, const void* data, size_t size) {
  if (offset + size > size_) size_ = offset + size;
  if (error_ != 0 || fd_ < 0) return;
  const char* p = static_cast<const char*>(data);
  for (size_t left = size; left > 0;) {
    const ssize_t n = ::pwrite(fd_, p, left, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
      return;
    }
    p += n;
    offset += static_cast<uint64_t>(n);
    left -= static_cast<size_t>(n);
  }
}

void FileWriter::Commit() {
  // Renamed while still locked, so that no other run takes it for a leftover.
  if (error_ == 0 && fd_ >= 0) {
    if (::rename(temp_.c_str(), path_.c_str()) == 0) {
      tempExists_ = false;
    } else {
      // The stop removed the file: the process ends by the stop, not by an
      // error it caused.
      while (tempFiles.Stopping()) ::pause();
      Fail(errno);
    }
  }
  Close();
  if (error_ == kHeldByAnotherRun)
    throw Error("Cannot create file \"" + path_ + "\". " + kHeldByAnotherRunText);
  if (error_ != 0) ThrowFileError("Cannot create file", path_, error_);
  listing_.Drop();
}

void SaveFile(const std::string& path, const void* data, size_t size, FileWriter::TempName name) {
  FileWriter file(path, name);
  file.Write(data, size);
  file.Commit();
}

void InstallStopCleanup() {
  sigset_t stops;
  sigemptyset(&stops);
  for (const int signal : kStopSignals) {
    // A signal that the starter has the program ignore (nohup) stays ignored.
    struct sigaction old{};
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaddset(&stops, signal);
  }
  // Blocked before any other thread starts, so that every thread inherits it.
  ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  std::thread(RemoveTempFilesOnStop, stops).detach();
  struct sigaction busError{};
  busError.sa_sigaction = EndOnArchiveCutShort;
  busError.sa_flags = SA_SIGINFO;
  sigemptyset(&busError.sa_mask);
  ::sigaction(SIGBUS, &busError, nullptr);
  // A write to a closed pipe (the output piped into a program that has quit)
  // fails with EPIPE, and one past the file size limit with EFBIG: errors
  // that end the run (the closed output quietly), after which its temporary
  // files go as after any failure.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace platform
}  // namespace korvath
