// The platform layer on Windows: arguments, console, files and folders through
// the wide-character API, with UTF-8 text everywhere inside the program.
#include "util/Platform.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <random>

#include "util/Error.h"
#include "util/TempFileTable.h"
#include "util/Paths.h"

// <windows.h> maps these names to their ...W functions.
#undef CreateDirectory

namespace korvath {

namespace {

// Closes a handle when it goes out of scope.
struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};

// The temporary files of the open writers, for the console's stop handler.
constinit platform::TempFileTable<wchar_t, 2048> tempFiles;

// The writers open their temporary files with FILE_SHARE_DELETE, so that they
// can be deleted here while open: the system removes them when the ending
// process closes them. Returning FALSE passes the event on to the default
// handler, which ends the process.
BOOL WINAPI RemoveTempFilesAndStop(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      tempFiles.RemoveAll([](const wchar_t* path) { ::DeleteFileW(path); });
      break;
    default:
      break;
  }
  return FALSE;
}

// FileWriter's failures for a target named like a device, and for a
// temporary file that another run holds; no system error number is negative.
constexpr int kDeviceNameError = -1;
constexpr int kHeldByAnotherRun = -2;

[[noreturn]] void ThrowFileError(const char* what, const std::string& path, DWORD error) {
  throw Error(std::string(what) + " \"" + path + "\". " + platform::SystemErrorText(static_cast<int>(error)));
}

platform::FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Device names and the device namespace (\\.\) would open a device, which
// the system reports as a file.
bool NamesDevice(const std::string& path) {
  return !DeviceNameIn(path).empty() || path.starts_with("\\\\.\\") || path.starts_with("//./");
}

// Creates the temporary file, shared with no other opener but for deletion
// (which the stop handler needs). A file of that name that another run is
// writing cannot be opened for reading; one that nobody has open was left by
// a run that was cut off, and is opened to be deleted when closed.
HANDLE CreateTemp(const std::wstring& temp, DWORD& error) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    HANDLE handle = ::CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS) return INVALID_HANDLE_VALUE;
    HANDLE left = ::CreateFileW(temp.c_str(), GENERIC_READ | DELETE, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (left == INVALID_HANDLE_VALUE) {
      error = ::GetLastError();
      if (error == ERROR_FILE_NOT_FOUND) continue;  // renamed or removed meanwhile
      if (error == ERROR_SHARING_VIOLATION) error = static_cast<DWORD>(kHeldByAnotherRun);
      return INVALID_HANDLE_VALUE;
    }
    ::CloseHandle(left);
  }
  error = static_cast<DWORD>(kHeldByAnotherRun);
  return INVALID_HANDLE_VALUE;
}

// The text in a code page of the system, characters it lacks replaced.
std::string ToCodePage(std::wstring_view text, UINT codePage) {
  if (text.empty()) return {};
  const int units = static_cast<int>(text.size());
  const int n = ::WideCharToMultiByte(codePage, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(codePage, 0, text.data(), units, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring FromCodePage(const char* bytes, size_t count, UINT codePage) {
  if (count == 0) return {};
  if (count > INT_MAX) throw Error("Out of memory");
  const int size = static_cast<int>(count);
  const int n = ::MultiByteToWideChar(codePage, 0, bytes, size, nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(codePage, 0, bytes, size, out.data(), n);
  return out;
}

std::string FolderOf(const std::string& path) {
  const size_t delim = path.find_last_of("\\/:");
  return delim == std::string::npos ? std::string() : path.substr(0, delim + 1);
}

}  // namespace

namespace platform {

std::wstring Widen(std::string_view text) { return FromCodePage(text.data(), text.size(), CP_UTF8); }

std::string Narrow(std::wstring_view text) { return ToCodePage(text, CP_UTF8); }

std::string DecodeAnsi(const uint8_t* bytes, size_t count) {
  return Narrow(FromCodePage(reinterpret_cast<const char*>(bytes), count, CP_ACP));
}

std::vector<std::string> Arguments(int, char**) {
  // The argv of the C run-time is in the ANSI code page, which cannot hold
  // every name; the system's own command line is UTF-16.
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(Narrow(wide[i]));
  ::LocalFree(wide);
  return args;
}

std::string SystemErrorText(int error) {
  LPWSTR buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(error), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring text(buffer != nullptr ? buffer : L"", n);
  ::LocalFree(buffer);
  // The system's texts end with a period and a line break; the messages that
  // carry them are single lines in the same shape as on other systems.
  while (!text.empty() && (text.back() <= L' ' || text.back() == L'.')) text.pop_back();
  for (wchar_t& c : text)
    if (c == L'\r' || c == L'\n') c = L' ';
  if (text.empty()) return "System error " + std::to_string(error);
  return Narrow(text);
}

PathInfo PathInfoOf(const std::string& path) {
  PathInfo info;
  if (NamesDevice(path)) return info;
  // No access but to the attributes: a file that another program holds
  // without sharing is still looked at.
  HandleCloser file{::CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  BY_HANDLE_FILE_INFORMATION data;
  if (file.handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(file.handle, &data)) return info;
  info.id = IdOf(data);
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    info.kind = PathInfo::Kind::Link;
  } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info.kind = PathInfo::Kind::Folder;
  } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    info.kind = PathInfo::Kind::Other;
  } else {
    info.kind = PathInfo::Kind::File;
    info.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  return info;
}

std::optional<FileId> FileIdOf(const std::string& path) {
  if (NamesDevice(path)) return std::nullopt;
  HandleCloser file{::CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  BY_HANDLE_FILE_INFORMATION data;
  if (file.handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(file.handle, &data)) return std::nullopt;
  return IdOf(data);
}

bool FileExists(const std::string& path) { return FileSize(path).has_value(); }

std::optional<uint64_t> FileSize(const std::string& path) {
  if (NamesDevice(path)) return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
    return std::nullopt;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool DirectoryExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateDirectory(const std::string& path, int* error) {
  if (::CreateDirectoryW(Widen(path).c_str(), nullptr)) return true;
  if (error != nullptr) *error = static_cast<int>(::GetLastError());
  return false;
}

std::string AbsolutePath(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (wide.empty()) return path;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return path;
    if (n < full.size()) {
      full.resize(n);
      return Narrow(full);
    }
    full.resize(n);
  }
}

ByteBuffer LoadFile(const std::string& path) {
  HandleCloser file{::CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) ThrowFileError("Cannot open file", path, ::GetLastError());
  if (::GetFileType(file.handle) != FILE_TYPE_DISK) throw Error("Cannot open file \"" + path + "\". Not a regular file");
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file.handle, &size)) ThrowFileError("Cannot open file", path, ::GetLastError());
  // The bytes the file had when it was opened: what a growing file adds
  // meanwhile is not read.
  ByteBuffer bytes(static_cast<size_t>(size.QuadPart > 0 ? size.QuadPart : 0));
  size_t filled = 0;
  while (filled < bytes.size()) {
    const size_t left = bytes.size() - filled;
    const DWORD piece = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!::ReadFile(file.handle, bytes.data() + filled, piece, &n, nullptr))
      ThrowFileError("Cannot open file", path, ::GetLastError());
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
  if (handle_ == INVALID_HANDLE_VALUE) ThrowFileError("Cannot open file", path, ::GetLastError());
}

FileReader::~FileReader() { ::CloseHandle(handle_); }

size_t FileReader::Read(void* data, size_t size) {
  DWORD n = 0;
  const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  if (!::ReadFile(handle_, data, piece, &n, nullptr)) ThrowFileError("Cannot open file", path_, ::GetLastError());
  return n;
}

FileWriter::FileWriter(const std::string& path, TempName name) : path_(path) {
  // A level named like a device would open the device (NUL takes the bytes
  // and keeps nothing); such a file is refused.
  if (!DeviceNameIn(path).empty()) {
    error_ = kDeviceNameError;
    return;
  }
  if (name == TempName::Beside) OpenTemp(path + kTempSuffix);
  // A target name near the file system's limit has no room for the suffix.
  if (name == TempName::Unique || error_ == ERROR_FILENAME_EXCED_RANGE) {
    error_ = 0;
    OpenTemp(FolderOf(path) + "korvath-" + std::to_string(std::random_device()()) + kTempSuffix);
  }
}

void FileWriter::OpenTemp(const std::string& temp) {
  temp_ = temp;
  const std::wstring wide = Widen(temp_);
  if (!tempFiles.BeginCreate()) ::Sleep(INFINITE);  // the process ends any moment now
  // Listed before it exists, so that no stop can come between the two.
  slot_ = tempFiles.Add(wide);
  DWORD createError = 0;
  HANDLE handle = CreateTemp(wide, createError);
  tempFiles.EndCreate();
  if (handle == INVALID_HANDLE_VALUE) {
    error_ = static_cast<int>(createError);
    tempFiles.Drop(slot_);
    slot_ = -1;
    return;
  }
  handle_ = handle;
  tempExists_ = true;
}

std::optional<FileId> FileWriter::Id() const {
  BY_HANDLE_FILE_INFORMATION data;
  if (handle_ == nullptr || !::GetFileInformationByHandle(handle_, &data)) return std::nullopt;
  return IdOf(data);
}

FileWriter::~FileWriter() {
  // Deleted while still open, so that the name cannot be another run's by then.
  if (tempExists_) ::DeleteFileW(Widen(temp_).c_str());
  Close();
  tempFiles.Drop(slot_);
}

void FileWriter::Fail(int error) {
  if (error_ == 0) error_ = error;
}

void FileWriter::Close() {
  if (handle_ != nullptr && !::CloseHandle(handle_)) Fail(static_cast<int>(::GetLastError()));
  handle_ = nullptr;
}

void FileWriter::Write(const void* data, size_t size) {
  WriteAt(size_, data, size);
}

void FileWriter::WriteAt(uint64_t offset, const void* data, size_t size) {
  if (offset + size > size_) size_ = offset + size;
  if (error_ != 0 || handle_ == nullptr) return;
  const char* p = static_cast<const char*>(data);
  for (size_t left = size; left > 0;) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    const DWORD piece = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    if (!::WriteFile(handle_, p, piece, &n, &at)) {
      Fail(static_cast<int>(::GetLastError()));
      return;
    }
    p += n;
    offset += n;
    left -= n;
  }
}

void FileWriter::Commit() {
  // Renamed while still open, so that no other run takes it for a leftover.
  if (error_ == 0 && handle_ != nullptr) {
    if (::MoveFileExW(Widen(temp_).c_str(), Widen(path_).c_str(), MOVEFILE_REPLACE_EXISTING))
      tempExists_ = false;
    else
      Fail(static_cast<int>(::GetLastError()));
  }
  Close();
  if (error_ == kDeviceNameError)
    throw Error("Cannot create file \"" + path_ + "\". \"" + DeviceNameIn(path_) + "\" names a device on Windows");
  if (error_ == kHeldByAnotherRun)
    throw Error("Cannot create file \"" + path_ + "\". " + kHeldByAnotherRunText);
  if (error_ != 0) ThrowFileError("Cannot create file", path_, static_cast<DWORD>(error_));
  tempFiles.Drop(slot_);
  slot_ = -1;
}

void InstallStopCleanup() { ::SetConsoleCtrlHandler(RemoveTempFilesAndStop, TRUE); }

void SaveFile(const std::string& path, const void* data, size_t size, FileWriter::TempName name) {
  FileWriter file(path, name);
  file.Write(data, size);
  file.Commit();
}

FileView::~FileView() = default;

// Windows reads the file: a mapped file could not be replaced while it is open.
std::unique_ptr<const FileView> MapFile(const std::string& path) {
  return std::make_unique<const FileView>(LoadFile(path));
}

void* AllocateBuffer(size_t size) { return ::operator new(size); }
void FreeBuffer(void* p, size_t) noexcept { ::operator delete(p); }

void TuneAllocator() {}

std::string FileSystemKey(const std::string& path) {
  // The full path has its trailing dots and spaces dropped and "." and ".."
  // resolved; NTFS compares names in upper case.
  const std::wstring full = Widen(AbsolutePath(path));
  if (full.empty()) return {};
  std::wstring upper(full.size(), L'\0');
  const int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, full.data(), static_cast<int>(full.size()),
                                upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
  return Narrow(n > 0 ? std::wstring_view(upper.data(), static_cast<size_t>(n)) : std::wstring_view(full));
}

bool ConsoleClosesWithProcess() {
  // The count of attached processes, or the room needed when more than fit;
  // 0 without a console.
  DWORD processes[2];
  return ::GetConsoleProcessList(processes, 2) == 1;
}

std::string ExecutableFolder() {
  std::wstring exe(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n == 0) return std::string();
    if (n < exe.size()) {
      exe.resize(n);
      break;
    }
    exe.resize(exe.size() * 2);
  }
  return FolderOf(Narrow(exe));
}

}  // namespace platform
}  // namespace korvath
