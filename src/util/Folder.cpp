#include "util/Folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "util/Error.h"
#include "util/Paths.h"
#include "util/SystemFiles.h"

namespace korvath::platform {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// A folder below the one given is held only to reach what is in it: a
// folder that this user may pass through but not list is reached all the
// same, as a path through it would be.
constexpr int kLevelFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// The descriptor of the folder `relative` below `at` in one call, where the
// kernel resolves it beneath `at` without following any link; -1 with errno
// set otherwise (ENOSYS where the kernel has no such call).
int OpenBeneath(int at, const std::string& relative) {
#ifdef SYS_openat2
  open_how how{};
  how.flags = kLevelFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    const long fd = ::syscall(SYS_openat2, at, relative.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != EAGAIN) return static_cast<int>(fd);
  }
#else
  (void)at;
  (void)relative;
  errno = ENOSYS;
  return -1;
#endif
}

}  // namespace

Folder::Folder(std::string path, int fd, FileId id) : fd_(fd), path_(std::move(path)), id_(id) {}

Folder::~Folder() { ::close(fd_); }

HeldFolder Folder::Open(const std::string& path) {
  int error = 0;
  HeldFolder folder = TryOpen(path, error);
  if (!folder) ThrowFileError("Cannot open folder", path, error);
  return folder;
}

HeldFolder Folder::TryOpen(const std::string& path, int& error) {
  const std::string given = path.empty() ? std::string(".") : path;
  const int fd = ::open(given.c_str(), kFolderFlags);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    error = errno;
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  std::string shown = path;
  if (!shown.empty() && shown.back() != '/') shown += '/';
  return HeldFolder(new Folder(std::move(shown), fd, IdOf(st)));
}

HeldFolder Folder::Child(const std::string& name) const {
  // One level down, never up or further.
  if (name == ".." || name.find('/') != std::string::npos)
    throw Error("\"" + path_ + name + "\" leads out of the folder \"" + path_ + "\"");
  const int fd = ::openat(fd_, name.c_str(), kLevelFlags | O_NOFOLLOW);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENAMETOOLONG) return nullptr;  // a name that nothing has, or can have
    if (error == ELOOP || error == ENOTDIR) {
      if (InfoOf(name).kind == PathInfo::Kind::Link) throw Error(LinkError(path_ + name));
      return nullptr;
    }
    ThrowFileError("Cannot open folder", path_ + name, error);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    ThrowFileError("Cannot open folder", path_ + name, error);
  }
  return HeldFolder(new Folder(path_ + name + '/', fd, IdOf(st)));
}

int Folder::MakeFolder(const std::string& name) const { return ::mkdirat(fd_, name.c_str(), 0777) == 0 ? 0 : errno; }

HeldFolder Folder::FolderBelow(const std::string& relative) const {
  std::string levels;
  for (const char c : relative) levels += IsSeparator(c) ? '/' : c;
  while (!levels.empty() && levels.back() == '/') levels.pop_back();
  if (levels.empty()) return Again();
  // Most folders are found in one call; a missing one is missing either way,
  // and any other outcome (a link on the way, an older kernel) is worked out
  // level by level, which names what went wrong.
  const int fd = OpenBeneath(fd_, levels);
  if (fd >= 0) {
    struct stat st;
    if (::fstat(fd, &st) == 0) return HeldFolder(new Folder(path_ + levels + '/', fd, IdOf(st)));
    ::close(fd);
  } else if (errno == ENOENT) {
    return nullptr;
  }
  HeldFolder folder;
  const Folder* at = this;
  for (size_t start = 0; start <= levels.size();) {
    const size_t end = std::min(levels.find('/', start), levels.size());
    const std::string level = levels.substr(start, end - start);
    start = end + 1;
    if (level.empty() || level == ".") continue;
    folder = at->Child(level);  // the level above is let go once this one is held
    if (!folder) return nullptr;
    at = folder.get();
  }
  return folder ? folder : Again();
}

HeldFolder Folder::Again() const {
  const int fd = ::openat(fd_, ".", kLevelFlags);
  if (fd < 0) ThrowFileError("Cannot open folder", path_, errno);
  return HeldFolder(new Folder(path_, fd, id_));
}

PathInfo Folder::InfoOf(const std::string& name) const {
  struct stat st;
  return ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? platform::InfoOf(st) : PathInfo{};
}

PathInfo Folder::TargetInfoOf(const std::string& name) const {
  struct stat st;
  return ::fstatat(fd_, name.c_str(), &st, 0) == 0 ? platform::InfoOf(st) : PathInfo{};
}

std::vector<Folder::Listed> Folder::List() const {
  const int fd = ::openat(fd_, ".", kFolderFlags);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!dir) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    ThrowFileError("Cannot read folder", path_, error);
  }
  std::vector<Listed> listed;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    PathInfo::Kind kind;
    switch (entry->d_type) {
      case DT_REG:
        kind = PathInfo::Kind::File;
        break;
      case DT_DIR:
        kind = PathInfo::Kind::Folder;
        break;
      case DT_LNK:
        kind = PathInfo::Kind::Link;
        break;
      case DT_UNKNOWN:
        kind = InfoOf(name).kind;
        break;
      default:
        kind = PathInfo::Kind::Other;
    }
    listed.push_back({name, kind});
    errno = 0;
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) ThrowFileError("Cannot read folder", path_, error);
  return listed;
}

bool Folder::HoldForThisProcess() const { return ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }

}  // namespace korvath::platform
