// Temporary files on Windows, and their removal by the program's stop handler
// (the console's control handler, app/StopCleanup_win.cpp).
#include "util/TempFiles.h"

#include "util/WindowsApi.h"

#include <random>

#include "util/DeviceNames.h"
#include "util/Error.h"
#include "util/Process.h"
#include "util/SystemFiles.h"
#include "util/TempFileTable.h"

namespace korvath {

namespace {

// The temporary files of the open writers, for the stop handler. The writers
// open them with FILE_SHARE_DELETE, so that the handler can delete them while
// they are open: the system removes them when the ending process closes them.
constinit platform::TempFileTable<wchar_t, 2048> tempFiles;

// Creates the temporary file, shared with no other opener but for deletion
// (which the stop handler needs). A file of that name that another run is
// writing cannot be opened for reading; one that nobody has open was left by
// a run that was cut off, and is opened to be deleted when closed. When none
// is made: the system's error, or heldByAnotherRun.
HANDLE CreateTemp(const std::wstring& temp, DWORD& error, bool& heldByAnotherRun) {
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
      heldByAnotherRun = error == ERROR_SHARING_VIOLATION;
      return INVALID_HANDLE_VALUE;
    }
    ::CloseHandle(left);
  }
  heldByAnotherRun = true;
  return INVALID_HANDLE_VALUE;
}

}  // namespace

namespace platform {

FileWriter::FileWriter(const std::string& path, TempName name) : path_(path) {
  // A level named like a device would open the device (NUL takes the bytes
  // and keeps nothing); such a file is refused.
  if (!DeviceNameIn(path).empty()) {
    std::string reason = "\"";  // built piece by piece: GCC 12 warns wrongly of an overlap otherwise
    reason.append(DeviceNameIn(path)).append("\" names a device on Windows");
    Fail(reason);
    return;
  }
  // A target name near the file system's limit has no room for the suffix.
  if (name == TempName::Beside && OpenTemp(path + kTempSuffix)) return;
  if (!OpenTemp(FolderOf(path) + "korvath-" + std::to_string(std::random_device()()) + kTempSuffix))
    Fail(ERROR_FILENAME_EXCED_RANGE);
}

bool FileWriter::OpenTemp(const std::string& temp) {
  temp_ = temp;
  const std::wstring wide = Widen(temp_);
  if (!tempFiles.BeginCreate()) ::Sleep(INFINITE);  // the process ends any moment now
  // Listed before it exists, so that no stop can come between the two.
  listing_.Take(wide);
  DWORD createError = 0;
  bool heldByAnotherRun = false;
  HANDLE handle = CreateTemp(wide, createError, heldByAnotherRun);
  tempFiles.EndCreate();
  if (handle == INVALID_HANDLE_VALUE) {
    listing_.Drop();
    if (heldByAnotherRun) {
      Fail(kHeldByAnotherRunText);
      return true;
    }
    if (createError == ERROR_FILENAME_EXCED_RANGE) return false;
    Fail(static_cast<int>(createError));
    return true;
  }
  handle_ = handle;
  tempExists_ = true;
  return true;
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
  listing_.Drop();
}

void FileWriter::Listing::Take(const std::wstring& temp) noexcept {
  Drop();
  slot_ = tempFiles.Add(temp);
}

void FileWriter::Listing::Drop() noexcept {
  tempFiles.Drop(slot_);
  slot_ = -1;
}

void FileWriter::Fail(int systemError) { Fail(SystemErrorText(systemError)); }

void FileWriter::Fail(const std::string& reason) {
  if (!failure_) failure_ = Error("Cannot create file \"" + path_ + "\". " + reason);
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
  if (failure_ || handle_ == nullptr) return;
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
  if (!failure_ && handle_ != nullptr) {
    if (::MoveFileExW(Widen(temp_).c_str(), Widen(path_).c_str(), MOVEFILE_REPLACE_EXISTING))
      tempExists_ = false;
    else
      Fail(static_cast<int>(::GetLastError()));
  }
  Close();
  if (failure_) throw *failure_;
  listing_.Drop();
}

void RemoveTempFilesForStop() noexcept {
  tempFiles.RemoveAll([](const wchar_t* path) { ::DeleteFileW(path); });
}

void SaveFile(const std::string& path, const void* data, size_t size, FileWriter::TempName name) {
  FileWriter file(path, name);
  file.Write(data, size);
  file.Commit();
}

}  // namespace platform
}  // namespace korvath
