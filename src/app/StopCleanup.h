// How the program ends when it is stopped: Ctrl+C, SIGTERM, SIGHUP or SIGQUIT
// (on Windows Ctrl+C, Ctrl+Break, closing the console window, logging off or
// shutting down) removes the temporary files of the writers that are open
// (platform::RemoveTempFilesForStop) and then ends the process as the stop
// would have. StopCleanup.cpp (POSIX) and StopCleanup_win.cpp (Windows).
#pragma once

namespace korvath {

// Called once by the program at start-up, before any other thread. On POSIX
// the stop signals are blocked on every thread but one of its own, which
// waits for them (so a program the process starts must unblock them), and a
// write to a closed pipe or past the file size limit fails as an error
// (EPIPE, EFBIG) instead of ending the process. Throws korvath::Error when
// that thread cannot be started, leaving the signals as they were.
void InstallStopCleanup();

}  // namespace korvath
