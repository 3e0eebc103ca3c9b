// Files and folders on Windows, through the wide-character API, with UTF-8
// text everywhere inside the program.
#include "util/Files.h"

#include "util/WindowsApi.h"

#include "util/DeviceNames.h"
#include "util/Error.h"
#include "util/Folder.h"
#include "util/Process.h"
#include "util/SystemFiles.h"

// <windows.h> maps these names to their ...W functions.
#undef CreateDirectory

namespace korvath {

namespace {

// Closes a handle when it goes out of scope.
struct HandleCloser {
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, not with null, so that is the value
  // tested before closing.
  HANDLE handle;
  ~HandleCloser() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};

// Device names and the device namespace (\\.\) would open a device, which
// the system reports as a file.
bool NamesDevice(const std::string& path) {
  // The prefixes need a test of their own: DeviceNameIn cuts the level "." down to nothing and
  // finds no name in it. Both spellings count, since Windows takes either slash.
  return !DeviceNameIn(path).empty() || path.starts_with("\\\\.\\") || path.starts_with("//./");
}

}  // namespace

namespace platform {

namespace {

// What the path names, its last level a link itself (openReparsePoint) or
// what the link leads to.
PathInfo InfoOf(const std::string& path, bool openReparsePoint) {
  // Starts as Missing, and each early return below hands it back so: a device's name, a path that
  // cannot be opened and a failed query look the same to the caller.
  PathInfo info;
  if (NamesDevice(path)) return info;
  // No access but to the attributes: a file that another program holds
  // without sharing is still looked at.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (openReparsePoint ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder; without it folders would
  // come out as Missing.
  HandleCloser file{::CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  flags, nullptr)};
  BY_HANDLE_FILE_INFORMATION data;
  if (file.handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(file.handle, &data)) return info;
  info.id = IdOf(data);
  // Must come before the folder test, because a junction carries the directory attribute as well
  // and would pass for a plain folder. When links are followed, a reparse point still seen here is
  // not one that was resolved to a target, hence Other.
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    info.kind = openReparsePoint ? PathInfo::Kind::Link : PathInfo::Kind::Other;
  } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info.kind = PathInfo::Kind::Folder;
  } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    info.kind = PathInfo::Kind::Other;
  } else {
    info.kind = PathInfo::Kind::File;
    // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301. The widening has to
    // come before the shift, which would otherwise be done in 32 bits.
    info.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    info.modified = static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                         data.ftLastWriteTime.dwLowDateTime);
  }
  return info;
}

}  // namespace

PathInfo PathInfoOf(const std::string& path) { return InfoOf(path, true); }

PathInfo LinkTargetInfoOf(const std::string& path) { return InfoOf(path, false); }

std::optional<FileId> FileIdOf(const std::string& path) {
  if (NamesDevice(path)) return std::nullopt;
  // Opened without FILE_FLAG_OPEN_REPARSE_POINT, so that a link gives the id of its target.
  // Folders open too and have an id.
  HandleCloser file{::CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  BY_HANDLE_FILE_INFORMATION data;
  if (file.handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(file.handle, &data)) return std::nullopt;
  return IdOf(data);
}

bool FileExists(const std::string& path) { return FileSize(path).has_value(); }

std::optional<uint64_t> FileSize(const std::string& path) {
  // Device names are refused before the system is asked, as it could answer for the device itself.
  if (NamesDevice(path)) return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
    return std::nullopt;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool DirectoryExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
  // INVALID_FILE_ATTRIBUTES has all its bits set, the directory bit among them, so a missing path
  // would pass the second test alone.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int CreateDirectory(const std::string& path) {
  // The error is the Windows number, not an errno value: an existing path gives
  // ERROR_ALREADY_EXISTS.
  return ::CreateDirectoryW(Widen(path).c_str(), nullptr) ? 0 : static_cast<int>(::GetLastError());
}

// Resolves the path by its text and the current directory; the path need not exist. When the
// system cannot do it, the path is returned unchanged.
std::string AbsolutePath(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (wide.empty()) return path;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return path;
    // On success n is the length without the final null; when the buffer is too small, n is the
    // size needed with it. A full path of 300 characters first gives 301, the buffer grows to
    // that, and the second call gives 300, which fits.
    if (n < full.size()) {
      full.resize(n);
      return Narrow(full);
    }
    full.resize(n);
  }
}

ByteBuffer LoadFile(const std::string& path) {
  // Other programs may go on reading and writing the file, but cannot delete or rename it while it
  // is open, as FILE_SHARE_DELETE is not given. A folder fails to open here, for want of
  // FILE_FLAG_BACKUP_SEMANTICS.
  HandleCloser file{::CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) ThrowFileError("Cannot open file", path, ::GetLastError());
  // A pipe or a console has no size to read up to, so it is refused before the size is asked for.
  if (::GetFileType(file.handle) != FILE_TYPE_DISK) throw Error("Cannot open file \"" + path + "\". Not a regular file");
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file.handle, &size)) ThrowFileError("Cannot open file", path, ::GetLastError());
  // The bytes the file had when it was opened: what a growing file adds
  // meanwhile is not read.
  ByteBuffer bytes(static_cast<size_t>(size.QuadPart > 0 ? size.QuadPart : 0));
  size_t filled = 0;
  while (filled < bytes.size()) {
    const size_t left = bytes.size() - filled;
    // ReadFile takes a 32-bit count, so a large file is read at most 1 GiB at a time: 2.5 GiB take
    // at least three reads.
    const DWORD piece = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!::ReadFile(file.handle, bytes.data() + filled, piece, &n, nullptr))
      ThrowFileError("Cannot open file", path, ::GetLastError());
    // ReadFile succeeds with 0 bytes at the end of the file. One that became shorter since its
    // size was taken gives what it still holds.
    if (n == 0) break;
    filled += n;
  }
  bytes.resize(filled);
  return bytes;
}

FileReader::FileReader(const std::string& path)
    : path_(path),
      handle_(::CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)) {
  // A throw here skips the destructor, which can therefore close handle_ without testing it.
  if (handle_ == INVALID_HANDLE_VALUE) ThrowFileError("Cannot open file", path, ::GetLastError());
}

// path_ is declared before handle_ and so is set first; the open below relies on that order, as it
// uses the joined path.
FileReader::FileReader(const Folder& folder, const std::string& name, bool followLink)
    : path_(folder.Path() + name),
      handle_(::CreateFileW(Widen(path_).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN |
                                (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                            nullptr)) {
  if (handle_ == INVALID_HANDLE_VALUE) ThrowFileError("Cannot open file", path_, ::GetLastError());
}

FileReader::~FileReader() { ::CloseHandle(handle_); }

size_t FileReader::Read(void* data, size_t size) {
  DWORD n = 0;
  // One call gives at most 1 GiB even when more is asked for, so fewer bytes than size do not mean
  // the end of the file; only 0 does.
  const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  if (!::ReadFile(handle_, data, piece, &n, nullptr)) ThrowFileError("Cannot open file", path_, ::GetLastError());
  return n;
}

RandomAccessFile::RandomAccessFile(const std::string& path)
    : path_(path),
      handle_(::CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)) {
  if (handle_ == INVALID_HANDLE_VALUE) ThrowFileError("Cannot open file", path, ::GetLastError());
  BY_HANDLE_FILE_INFORMATION data;
  // The three tests share one message. The handle is closed by hand, since the destructor does not
  // run for an object whose constructor throws.
  if (::GetFileType(handle_) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle_, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::CloseHandle(handle_);
    throw Error("Cannot open file \"" + path + "\". Not a regular file");
  }
  // Taken once, at opening: Size answers from this stamp from then on, and Changed compares the
  // file's present state with it.
  stamp_ = Now();
  id_ = IdOf(data);
}

RandomAccessFile::~RandomAccessFile() { ::CloseHandle(handle_); }

void RandomAccessFile::ReadAt(uint64_t offset, std::span<uint8_t> buffer) const {
  size_t filled = 0;
  while (filled < buffer.size()) {
    // The position goes with each read, so that threads can read at once.
    OVERLAPPED at{};
    const uint64_t position = offset + filled;
    // The offset is split into halves: position 4294967301 becomes Offset 5 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    const size_t left = buffer.size() - filled;
    const DWORD piece = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD n = 0;
    // A read that starts at or past the end fails with ERROR_HANDLE_EOF when it carries a
    // position. That case is let through with n at 0, so that it is reported below as a file that
    // became shorter.
    if (!::ReadFile(handle_, buffer.data() + filled, piece, &n, &at) && ::GetLastError() != ERROR_HANDLE_EOF)
      throw ReadError("Cannot read file \"" + path_ + "\". " + SystemErrorText(static_cast<int>(::GetLastError())));
    if (n == 0)
      throw ShrunkWhileRead(path_);
    filled += n;
  }
}

RandomAccessFile::Stamp RandomAccessFile::Now() const {
  BY_HANDLE_FILE_INFORMATION data;
  // The zero stamp of a failed query differs from that of a file with any content, so Changed then
  // says true.
  if (!::GetFileInformationByHandle(handle_, &data)) return {};
  return {(static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
          static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                               data.ftLastWriteTime.dwLowDateTime)};
}

bool RandomAccessFile::Changed() const { return Now() != stamp_; }

std::string FileSystemKey(const std::string& path) {
  // The full path has its trailing dots and spaces dropped and "." and ".."
  // resolved; NTFS compares names in upper case.
  const std::wstring full = Widen(AbsolutePath(path));
  // An empty path stays empty through AbsolutePath, and LCMapStringEx rejects a length of 0.
  if (full.empty()) return {};
  std::wstring upper(full.size(), L'\0');
  // The invariant locale keeps the key the same under every user's language settings. The length
  // is passed in, so no final null is counted in n. "c:\Data\a.txt" becomes "C:\DATA\A.TXT"; if
  // the mapping fails, the full path serves as the key in its own case.
  const int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, full.data(), static_cast<int>(full.size()),
                                upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
  return Narrow(n > 0 ? std::wstring_view(upper.data(), static_cast<size_t>(n)) : std::wstring_view(full));
}

}  // namespace platform
}  // namespace korvath
