#include "util/TempFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <random>

#include "util/Error.h"
#include "util/Folder.h"
#include "util/Process.h"
#include "util/SystemFiles.h"
#include "util/TempFileTable.h"

namespace korvath {

namespace {

// The temporary files of the open writers, for the stop handler.
constinit platform::TempFileTable<char, 4096> tempFiles;

// The open file's identity, when it is the file that the name in the folder
// names now.
std::optional<platform::FileId> IdIfNamed(int folder, const char* name, int fd) {
  struct stat named, open;
  if (::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(fd, &open) != 0) return std::nullopt;
  const platform::FileId id = platform::IdOf(open);
  if (platform::IdOf(named) != id) return std::nullopt;
  return id;
}

// The temporary file made and locked, or why not: the system's error
// number, another run holds a file of that name, or the name is taken by
// something that no run of the program left (a folder, a link, a file that
// cannot be removed, such as another user's in a shared folder).
struct LockedTemp {
  int fd = -1;
  platform::FileId id;
  int error = 0;
  bool heldByAnotherRun = false;
  bool nameTaken = false;
};

// Creates the temporary file in the folder and takes its lock, which tells
// other runs that it is in use; the system drops the lock with the process.
// A file of that name that nobody holds was left by a run that was cut off:
// it is removed under its lock, once it is sure that the name still leads to
// it. A file just made may be taken for such a leftover by another run before
// its maker has locked it; the maker then finds its name gone and makes
// another.
LockedTemp CreateLockedTemp(int folder, const char* temp) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = ::openat(folder, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        if (const std::optional<platform::FileId> id = IdIfNamed(folder, temp, fd)) return {fd, *id};
      ::close(fd);
      continue;
    }
    if (errno != EEXIST) return {.error = errno};
    fd = ::openat(folder, temp, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // renamed or removed meanwhile
      return {.nameTaken = true};     // a link, or a file this user cannot open
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return {.nameTaken = true};
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) return {.heldByAnotherRun = true};
      return {.nameTaken = true};
    }
    const bool removed = !IdIfNamed(folder, temp, fd) || ::unlinkat(folder, temp, 0) == 0 || errno == ENOENT;
    ::close(fd);
    if (!removed) return {.nameTaken = true};
  }
  return {.heldByAnotherRun = true};
}

// A name of the temporary file that no other writer takes by chance.
std::string UniqueTempName() {
  return "korvath-" + std::to_string(std::random_device()()) + platform::kTempSuffix;
}

}  // namespace

namespace platform {

FileWriter::FileWriter(const std::string& path, TempName tempName) : path_(path) {
  int error = 0;
  folder_ = Folder::TryOpen(FolderOf(path), error);
  if (!folder_) {
    Fail(error);  // as a file in a missing folder cannot be made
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
  const std::string& name = name_;
  // A target name near the file system's limit has no room for the suffix,
  // and something that no run left may hold the name beside it.
  if (tempName == TempName::Beside && OpenTemp(name + kTempSuffix)) return;
  for (int attempt = 0; attempt < 8; ++attempt)
    if (OpenTemp(UniqueTempName())) return;
  Fail(kHeldByAnotherRunText);
}

bool FileWriter::OpenTemp(const std::string& temp) {
  temp_ = temp;
  if (!tempFiles.BeginCreate()) {
    for (;;) ::pause();  // the process ends any moment now; no new file may appear
  }
  // Listed before it exists, so that no stop can come between the two; a
  // name that is not this writer's file (another run's) leaves the list
  // before a stop may remove what it names.
  listing_.Take(folder_->Descriptor(), temp_);
  const LockedTemp made = CreateLockedTemp(folder_->Descriptor(), temp_.c_str());
  if (made.fd < 0) listing_.Drop();
  tempFiles.EndCreate();
  if (made.error == ENAMETOOLONG || made.nameTaken) return false;
  if (made.heldByAnotherRun) Fail(kHeldByAnotherRunText);
  if (made.fd < 0) {
    if (made.error != 0) Fail(made.error);
    return true;
  }
  fd_ = made.fd;
  id_ = made.id;
  tempExists_ = true;
  return true;
}

std::optional<FileId> FileWriter::Id() const {
  if (fd_ < 0) return std::nullopt;
  return id_;
}

FileWriter::~FileWriter() {
  // Removed while still locked, so that the name cannot be another run's by then.
  if (tempExists_) ::unlinkat(folder_->Descriptor(), temp_.c_str(), 0);
  Close();
  listing_.Drop();
}

void FileWriter::Listing::Take(int folder, const std::string& temp) noexcept {
  Drop();
  slot_ = tempFiles.Add(temp, folder);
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
  if (fd_ >= 0 && ::close(fd_) != 0) Fail(errno);
  fd_ = -1;
}

void FileWriter::Write(const void* data, size_t size) {
  WriteAt(size_, data, size);
}

void FileWriter::WriteAt(uint64_t offset, const void* data, size_t size) {
  if (offset + size > size_) size_ = offset + size;
  if (failure_ || fd_ < 0) return;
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
  if (!failure_ && fd_ >= 0) {
    const int folder = folder_->Descriptor();
    if (::renameat(folder, temp_.c_str(), folder, name_.c_str()) == 0) {
      tempExists_ = false;
    } else {
      // The stop removed the file: the process ends by the stop, not by an
      // error it caused.
      while (tempFiles.Stopping()) ::pause();
      Fail(errno);
    }
  }
  Close();
  if (failure_) throw *failure_;
  listing_.Drop();
}

void SaveFile(const std::string& path, const void* data, size_t size, FileWriter::TempName name) {
  FileWriter file(path, name);
  file.Write(data, size);
  file.Commit();
}

void RemoveTempFilesForStop() noexcept {
  tempFiles.RemoveAll([](int folder, const char* name) { ::unlinkat(folder, name, 0); });
}

}  // namespace platform
}  // namespace korvath
