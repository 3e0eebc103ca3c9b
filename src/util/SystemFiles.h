// What the platform sources of Files, Folder and TempFiles share: a file's identity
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
// What the system's record says of a path's last level.
inline PathInfo InfoOf(const struct stat& st) {
  PathInfo info;
  info.id = IdOf(st);
  if (S_ISREG(st.st_mode)) {
    info.kind = PathInfo::Kind::File;
    info.size = static_cast<uint64_t>(st.st_size);
    info.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = PathInfo::Kind::Folder;
  } else if (S_ISLNK(st.st_mode)) {
    info.kind = PathInfo::Kind::Link;
  } else {
    info.kind = PathInfo::Kind::Other;
  }
  return info;
}
#endif

// <what> "<path>". <the system's text for the error>
[[noreturn]] inline void ThrowFileError(const char* what, const std::string& path, SystemError error) {
  throw Error(std::string(what) + " \"" + path + "\". " + SystemErrorText(static_cast<int>(error)));
}

}  // namespace korvath::platform
