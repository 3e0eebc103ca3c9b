/*
 * Reaches folders through Windows handles and hands them out as shared objects. TryOpen creates
 * the starting folder and Child creates each one below it, keeping a reference to its parent, so a
 * deep folder keeps every level up to the starting one open. FolderBelow is a chain of Child
 * calls. Listing, queries and making folders work by the stored path, which the held handles keep
 * pointing at the same folders.
 */
#include "util/Folder.h"

#include "util/WindowsApi.h"

#include "util/DeviceNames.h"
#include "util/Error.h"
#include "util/Paths.h"
#include "util/Process.h"
#include "util/SystemFiles.h"

namespace korvath::platform {

namespace {

// A level is held open for listing, without delete sharing: while it is
// held, no program can rename, remove or replace it.
HANDLE OpenLevel(const std::string& path, bool followLink) {
  // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS.
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which lets Child see its attribute and
  // refuse it.
  return ::CreateFileW(Widen(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

std::string WithSeparator(const std::string& path) {
  // An empty path stays empty, so names added to it remain relative. "C:" stays too: "C:\" would
  // be the drive's root instead of its current folder.
  if (path.empty() || path.back() == '\\' || path.back() == '/' || path.back() == ':') return path;
  return path + '\\';
}

}  // namespace

Folder::Folder(std::string path, void* handle, FileId id, HeldFolder parent)
    : handle_(handle), parent_(std::move(parent)), path_(std::move(path)), id_(id) {}

// The mutex is released before its handle is closed. The reference to the parent goes last, after
// this body, so a level closes before the one above it.
Folder::~Folder() {
  if (hold_) {
    ::ReleaseMutex(hold_);
    ::CloseHandle(hold_);
  }
  ::CloseHandle(handle_);
}

HeldFolder Folder::Open(const std::string& path) {
  int error = 0;
  HeldFolder folder = TryOpen(path, error);
  if (!folder) ThrowFileError("Cannot open folder", path, static_cast<SystemError>(error));
  return folder;
}

HeldFolder Folder::TryOpen(const std::string& path, int& error) {
  HANDLE handle = OpenLevel(path.empty() ? std::string(".") : path, true);
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &info)) {
    // Read before CloseHandle, which may change the last error.
    error = static_cast<int>(::GetLastError());
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    return nullptr;
  }
  // CreateFileW opens plain files as well, so the attribute decides, and the caller gets an error
  // number that no call has set.
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::CloseHandle(handle);
    error = ERROR_DIRECTORY;
    return nullptr;
  }
  // No parent: the levels above the starting folder are not held.
  return HeldFolder(new Folder(WithSeparator(path), handle, IdOf(info), nullptr));
}

HeldFolder Folder::Child(const std::string& name) const {
  const std::string path = path_ + name;
  // One level down, never up or further.
  if (name == ".." || name.find_first_of("\\/") != std::string::npos)
    throw Error("\"" + path + "\" leads out of the folder \"" + path_ + "\"");
  // Windows takes names such as NUL as devices in whatever folder they are given.
  if (!DeviceNameIn(name).empty()) return nullptr;  // a device, never a folder
  HANDLE handle = OpenLevel(path, false);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // Nothing there, or a name that nothing can have.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
        error == ERROR_BAD_PATHNAME || error == ERROR_FILENAME_EXCED_RANGE)
      return nullptr;
    ThrowFileError("Cannot open folder", path, error);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    ThrowFileError("Cannot open folder", path, error);
  }
  // Tested before the directory attribute, because a junction carries both and would otherwise
  // pass as a plain folder.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    ::CloseHandle(handle);
    throw Error(LinkError(path));
  }
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::CloseHandle(handle);
    return nullptr;
  }
  // shared_from_this needs this folder to be owned by a HeldFolder already, as those made here
  // are.
  return HeldFolder(new Folder(path + '\\', handle, IdOf(info), shared_from_this()));
}

int Folder::MakeFolder(const std::string& name) const {
  return ::CreateDirectoryW(Widen(path_ + name).c_str(), nullptr) ? 0 : static_cast<int>(::GetLastError());
}

HeldFolder Folder::FolderBelow(const std::string& relative) const {
  HeldFolder folder = shared_from_this();
  // For "a//b" the levels are "a", "" and "b"; the empty one is skipped. After the last level,
  // start is size + 1, which ends the loop. An empty path gives this folder itself.
  for (size_t start = 0; start <= relative.size();) {
    const size_t end = std::min(relative.find_first_of("\\/", start), relative.size());
    const std::string level = relative.substr(start, end - start);
    start = end + 1;
    if (level.empty() || level == ".") continue;
    // Replacing the pointer does not close the level above, since the child refers to it.
    folder = folder->Child(level);
    if (!folder) return nullptr;
  }
  return folder;
}

HeldFolder Folder::Again() const { return shared_from_this(); }

PathInfo Folder::InfoOf(const std::string& name) const { return PathInfoOf(path_ + name); }

PathInfo Folder::TargetInfoOf(const std::string& name) const { return LinkTargetInfoOf(path_ + name); }

std::vector<Folder::Listed> Folder::List() const {
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileExW(Widen(path_ + '*').c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) ThrowFileError("Cannot read folder", path_, ::GetLastError());
  std::vector<Listed> listed;
  do {
    const std::string name = Narrow(found.cFileName);
    // In a do-while loop, continue still runs the condition, so the next entry is fetched.
    if (name == "." || name == "..") continue;
    const DWORD attributes = found.dwFileAttributes;
    // The reparse attribute comes first, so a junction is listed as a link and not as a folder to
    // descend into.
    const PathInfo::Kind kind = attributes & FILE_ATTRIBUTE_REPARSE_POINT ? PathInfo::Kind::Link
                                : attributes & FILE_ATTRIBUTE_DIRECTORY   ? PathInfo::Kind::Folder
                                                                          : PathInfo::Kind::File;
    listed.push_back({name, kind});
  } while (::FindNextFileW(search, &found));
  // FindNextFileW also returns false at the normal end; only this code tells that from a failure,
  // and it must be read before FindClose.
  const DWORD error = ::GetLastError();
  ::FindClose(search);
  if (error != ERROR_NO_MORE_FILES) ThrowFileError("Cannot read folder", path_, error);
  return listed;
}

bool Folder::HoldForThisProcess() const {
  if (hold_) return true;
  // A mutex named after the folder's identity, whatever path reaches it; the
  // system lets it go with the process.
  const std::wstring name = L"Local\\korvath-folder-" + std::to_wstring(id_.volume) + L"-" + std::to_wstring(id_.index);
  // Opens the mutex if it exists already. Ownership is not requested here but taken by the wait
  // below.
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
  if (!mutex) return false;
  // A timeout of 0 asks without waiting. WAIT_ABANDONED also grants ownership: the previous owner
  // ended without releasing it.
  const DWORD state = ::WaitForSingleObject(mutex, 0);
  if (state != WAIT_OBJECT_0 && state != WAIT_ABANDONED) {
    ::CloseHandle(mutex);
    return false;
  }
  hold_ = mutex;
  return true;
}

}  // namespace korvath::platform
