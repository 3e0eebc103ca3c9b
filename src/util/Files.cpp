/*
 * Answers questions about paths with stat calls and reads files through descriptors, on POSIX
 * systems. The path queries turn a failed call into an empty answer, while the loading and reading
 * code throws with the path in the message. FileReader advances the descriptor's own position and
 * so reads in sequence; RandomAccessFile passes an offset with each read and shares no position
 * between threads. The size and time that RandomAccessFile takes on opening are what Size and
 * Changed rely on later.
 */
#include "util/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "util/Error.h"
#include "util/Folder.h"
#include "util/Process.h"
#include "util/SystemFiles.h"

namespace korvath {

namespace {

// Closes a descriptor when it goes out of scope.
struct DescriptorCloser {
  int fd;
  ~DescriptorCloser() {
    // A failed open leaves -1 here, and the exception that reports it still runs this destructor.
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

namespace platform {

PathInfo PathInfoOf(const std::string& path) {
  struct stat st;
  // Failure for whatever reason, a folder that may not be searched included, gives the default
  // PathInfo, whose kind is Missing.
  return ::lstat(path.c_str(), &st) == 0 ? InfoOf(st) : PathInfo{};
}

PathInfo LinkTargetInfoOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? InfoOf(st) : PathInfo{};
}

std::optional<FileId> FileIdOf(const std::string& path) {
  struct stat st;
  // The type is not checked, so a folder has an id here too.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return IdOf(st);
}

bool FileExists(const std::string& path) { return FileSize(path).has_value(); }

std::optional<uint64_t> FileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The process's umask takes bits away from 0777. A path that already exists gives EEXIST.
int CreateDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string cwd(4096, '\0');
  // Only ERANGE means that the buffer is too small, so it grows from 4096 to 8192 and so on; after
  // another error the path is returned as it came.
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return path;
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(std::strlen(cwd.c_str()));
  // In the root folder cwd is "/" already, and a second slash would give "//name".
  if (cwd.empty() || cwd.back() != '/') cwd += '/';
  return cwd + path;
}

ByteBuffer LoadFile(const std::string& path) {
  // Without O_NONBLOCK, opening a pipe that has no writer would wait here and never reach the
  // check for a regular file.
  DescriptorCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) ThrowFileError("Cannot open file", path, errno);
  struct stat st;
  if (::fstat(file.fd, &st) != 0) ThrowFileError("Cannot open file", path, errno);
  if (S_ISDIR(st.st_mode)) ThrowFileError("Cannot open file", path, EISDIR);
  if (!S_ISREG(st.st_mode)) throw Error("Cannot open file \"" + path + "\". Not a regular file");
  // The bytes the file had when it was opened: what a growing file adds
  // meanwhile is not read.
  ByteBuffer bytes(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0));
  size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::read(file.fd, bytes.data() + filled, bytes.size() - filled);
    // The file became shorter since fstat: the bytes read so far are returned, without an error.
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowFileError("Cannot open file", path, errno);
    }
    filled += static_cast<size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

// When a constructor throws, the destructor does not run, so ~FileReader only meets a descriptor
// that was opened.
FileReader::FileReader(const std::string& path) : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
  if (fd_ < 0) ThrowFileError("Cannot open file", path, errno);
}

// The name is looked up from the folder's open descriptor; path_ serves the error messages. With
// O_NOFOLLOW the open fails when the name itself is a link.
FileReader::FileReader(const Folder& folder, const std::string& name, bool followLink)
    : path_(folder.Path() + name),
      fd_(::openat(folder.Descriptor(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW))) {
  if (fd_ < 0) ThrowFileError("Cannot open file", path_, errno);
}

FileReader::~FileReader() { ::close(fd_); }

// May return less than size before the end of the file; a caller that needs a full buffer calls
// again until it gets 0.
size_t FileReader::Read(void* data, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, data, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) ThrowFileError("Cannot open file", path_, errno);
  }
}

RandomAccessFile::RandomAccessFile(const std::string& path)
    : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
  if (fd_ < 0) ThrowFileError("Cannot open file", path, errno);
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    // close may overwrite errno, so the error of fstat is kept first. The descriptor is closed by
    // hand because the destructor does not run after a throw.
    const int error = errno;
    ::close(fd_);
    ThrowFileError("Cannot open file", path, error);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd_);
    if (S_ISDIR(st.st_mode)) ThrowFileError("Cannot open file", path, EISDIR);
    throw Error("Cannot open file \"" + path + "\". Not a regular file");
  }
  // Read mostly from the front to the back: a hint for a larger read-ahead.
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  stamp_ = Now();
  id_ = IdOf(st);
}

RandomAccessFile::~RandomAccessFile() { ::close(fd_); }

void RandomAccessFile::ReadAt(uint64_t offset, std::span<uint8_t> buffer) const {
  size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t n = ::pread(fd_, buffer.data() + filled, buffer.size() - filled,
                              static_cast<off_t>(offset + filled));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ReadError("Cannot read file \"" + path_ + "\". " + SystemErrorText(errno));
    // A short read just goes on with the rest; 0 means that the file now ends before the requested
    // range does.
    if (n == 0)
      throw ShrunkWhileRead(path_);
    filled += static_cast<size_t>(n);
  }
}

RandomAccessFile::Stamp RandomAccessFile::Now() const {
  struct stat st;
  // A failed fstat gives the zero stamp, which Changed sees as a change unless the first stamp was
  // zero too.
  if (::fstat(fd_, &st) != 0) return {};
  return {static_cast<uint64_t>(st.st_size), int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

bool RandomAccessFile::Changed() const { return Now() != stamp_; }

std::string FileSystemKey(const std::string& path) {
  // Most paths hold no "." or ".." level and no doubled separator: they are
  // their own key, found without the cost of taking the path apart.
  bool normal = true;
  for (size_t start = 0; normal && start <= path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view level = std::string_view(path).substr(start, end - start);
    // An empty level is normal only at either end: "/a" and "a/" pass, but "a//b" has one at
    // position 2 and is rebuilt as "a/b".
    normal = level != "." && level != ".." && (!level.empty() || start == 0 || end == path.size());
    start = end + 1;
  }
  return normal ? path : std::filesystem::path(path).lexically_normal().string();
}

}  // namespace platform
}  // namespace korvath
