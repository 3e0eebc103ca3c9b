// What the platform sources of Files and TempFiles share: a file's identity
// from the system's record of it, and the error of a file operation that the
// system refused.
#pragma once

#include <string>

#include "util/Error.h"
#include "util/Files.h"
#include "util/Process.h"

#ifdef _WIN32
#include "util/WindowsApi.h"
#else
#include <sys/stat.h>
#endif

namespace korvath::platform {

#ifdef _WIN32
using SystemError = DWORD;
inline FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}
#else
using SystemError = int;
inline FileId IdOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}
#endif

// <what> "<path>". <the system's text for the error>
[[noreturn]] inline void ThrowFileError(const char* what, const std::string& path, SystemError error) {
  throw Error(std::string(what) + " \"" + path + "\". " + SystemErrorText(static_cast<int>(error)));
}

}  // namespace korvath::platform
