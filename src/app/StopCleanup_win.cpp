#include "app/StopCleanup.h"

#include "util/WindowsApi.h"

#include "util/TempFiles.h"

namespace korvath {

namespace {

// Runs on a thread that the system starts for the event. Returning FALSE
// passes the event on to the default handler, which ends the process.
BOOL WINAPI RemoveTempFilesAndStop(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      platform::RemoveTempFilesForStop();
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace

void InstallStopCleanup() { ::SetConsoleCtrlHandler(RemoveTempFilesAndStop, TRUE); }

}  // namespace korvath
