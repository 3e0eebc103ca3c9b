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

// Why no temporary file was made.
struct TempRefusal {
  DWORD error = 0;
  bool heldByAnotherRun = false;
  bool nameTaken = false;  // by something that no run left: a folder, a link, a file that cannot be removed
};

// Creates the temporary file, shared with no other opener but for deletion
// (which the stop handler needs). A file of that name that another run is
// writing cannot be opened for reading; one that nobody has open was left by
// a run that was cut off, and is deleted.
HANDLE CreateTemp(const std::wstring& temp, TempRefusal& refusal) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    HANDLE handle = ::CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) return handle;
    refusal.error = ::GetLastError();
    if (refusal.error != ERROR_FILE_EXISTS && refusal.error != ERROR_ALREADY_EXISTS &&
        refusal.error != ERROR_ACCESS_DENIED)
      return INVALID_HANDLE_VALUE;
    // Opened for reading, which a run that writes it shares with nobody.
    HANDLE left = ::CreateFileW(temp.c_str(), GENERIC_READ | DELETE, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (left == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      // Nothing there: a folder this user may not write to refused the
      // file, or the name's file was renamed or removed meanwhile.
      if (error == ERROR_FILE_NOT_FOUND) {
        if (refusal.error == ERROR_ACCESS_DENIED) return INVALID_HANDLE_VALUE;
        continue;
      }
      if (error == ERROR_SHARING_VIOLATION)
        refusal.heldByAnotherRun = true;
      else
        refusal.nameTaken = true;
      return INVALID_HANDLE_VALUE;
    }
    BY_HANDLE_FILE_INFORMATION info;
    FILE_DISPOSITION_INFO dispose{TRUE};
    const bool removed = ::GetFileInformationByHandle(left, &info) &&
                         !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
                         ::SetFileInformationByHandle(left, FileDispositionInfo, &dispose, sizeof dispose);
    ::CloseHandle(left);
    if (!removed) {
      refusal.nameTaken = true;
      return INVALID_HANDLE_VALUE;
    }
  }
  refusal.heldByAnotherRun = true;
  return INVALID_HANDLE_VALUE;
}

}  // namespace

namespace platform {

FileWriter::FileWriter(const std::string& path, TempName tempName) : path_(path) {
  int error = 0;
  folder_ = Folder::TryOpen(FolderOf(path), error);
  if (!folder_) {
    // As a file in a missing folder cannot be made: its path is not found.
    Fail(error == ERROR_FILE_NOT_FOUND ? static_cast<int>(ERROR_PATH_NOT_FOUND) : error);
    return;
  }
  name_ = path.substr(FolderOf(path).size());
  OpenTempName(tempName);
}

FileWriter::FileWriter(HeldFolder folder, const std::string& name, TempName tempName)
    : folder_(std::move(folder)), path_(folder_->Path() + name), name_(name) {
  OpenTempName(tempName);
}

void FileWriter::OpenTempName(TempName tempName) {
  // A level named like a device would open the device (NUL takes the bytes
  // and keeps nothing); such a file is refused.
  if (!DeviceNameIn(path_).empty()) {
    std::string reason = "\"";  // built piece by piece: GCC 12 warns wrongly of an overlap otherwise
    reason.append(DeviceNameIn(path_)).append("\" names a device on Windows");
    Fail(reason);
    return;
  }
  // A target name near the file system's limit has no room for the suffix,
  // and something that no run left may hold the name beside it.
  if (tempName == TempName::Beside && OpenTemp(path_ + kTempSuffix)) return;
  for (int attempt = 0; attempt < 8; ++attempt)
    if (OpenTemp(folder_->Path() + "korvath-" + std::to_string(std::random_device()()) + kTempSuffix)) return;
  Fail(kHeldByAnotherRunText);
}

bool FileWriter::OpenTemp(const std::string& temp) {
  temp_ = temp;
  const std::wstring wide = Widen(temp_);
  if (!tempFiles.BeginCreate()) ::Sleep(INFINITE);  // the process ends any moment now
  // Listed before it exists, so that no stop can come between the two.
  listing_.Take(wide);
  TempRefusal refusal;
  HANDLE handle = CreateTemp(wide, refusal);
  tempFiles.EndCreate();
  if (handle == INVALID_HANDLE_VALUE) {
    listing_.Drop();
    if (refusal.heldByAnotherRun) {
      Fail(kHeldByAnotherRunText);
      return true;
    }
    if (refusal.nameTaken || refusal.error == ERROR_FILENAME_EXCED_RANGE) return false;
    Fail(static_cast<int>(refusal.error));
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
  tempFiles.RemoveAll([](int, const wchar_t* path) { ::DeleteFileW(path); });
}

void SaveFile(const std::string& path, const void* data, size_t size, FileWriter::TempName name) {
  FileWriter file(path, name);
  file.Write(data, size);
  file.Commit();
}

}  // namespace platform
}  // namespace korvath
