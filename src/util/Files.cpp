#include "util/Files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "util/Error.h"
#include "util/Process.h"
#include "util/SystemFiles.h"

namespace korvath {

namespace {

// Closes a descriptor when it goes out of scope.
struct DescriptorCloser {
  int fd;
  ~DescriptorCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// The archive's mapping, for the bus-error handler (TempFiles.cpp): a page
// that another program cut off the file while it was mapped ends the run as an
// error, not as a crash. State that only a signal handler needs.
constinit std::atomic<uintptr_t> mappedBegin{0}, mappedEnd{0};

}  // namespace

namespace platform {

namespace {

PathInfo InfoOf(const struct stat& st) {
  PathInfo info;
  info.id = IdOf(st);
  if (S_ISREG(st.st_mode)) {
    info.kind = PathInfo::Kind::File;
    info.size = static_cast<uint64_t>(st.st_size);
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = PathInfo::Kind::Folder;
  } else if (S_ISLNK(st.st_mode)) {
    info.kind = PathInfo::Kind::Link;
  } else {
    info.kind = PathInfo::Kind::Other;
  }
  return info;
}

}  // namespace

PathInfo PathInfoOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? InfoOf(st) : PathInfo{};
}

PathInfo LinkTargetInfoOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? InfoOf(st) : PathInfo{};
}

std::optional<FileId> FileIdOf(const std::string& path) {
  struct stat st;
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

int CreateDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string cwd(4096, '\0');
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return path;
    cwd.resize(cwd.size() * 2);
  }
  cwd.resize(std::strlen(cwd.c_str()));
  if (cwd.empty() || cwd.back() != '/') cwd += '/';
  return cwd + path;
}

ByteBuffer LoadFile(const std::string& path) {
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

FileReader::FileReader(const std::string& path) : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
  if (fd_ < 0) ThrowFileError("Cannot open file", path, errno);
}

FileReader::~FileReader() { ::close(fd_); }

size_t FileReader::Read(void* data, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, data, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) ThrowFileError("Cannot open file", path_, errno);
  }
}

FileView::~FileView() {
  if (!mapped_) return;
  auto begin = reinterpret_cast<uintptr_t>(data_);
  if (mappedBegin.compare_exchange_strong(begin, 0)) mappedEnd.store(0);
  ::munmap(const_cast<uint8_t*>(data_), size_);
}

void FileView::Release(std::span<const uint8_t> part) const {
  if (!ReadAsTouched() || part.empty()) return;
  static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<uintptr_t>(part.data());
  auto end = begin + part.size();
  // The page that holds the end of the file holds nothing after it, so a part
  // that reaches the end takes that page whole.
  if (end == reinterpret_cast<uintptr_t>(data_) + size_) end += page - 1;
  const uintptr_t first = (begin + page - 1) / page * page, last = end / page * page;
  // Only advice: pages that the system keeps merely stay resident.
  if (first < last) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

std::unique_ptr<const FileView> MapFile(const std::string& path) {
  {
    DescriptorCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) ThrowFileError("Cannot open file", path, errno);
    struct stat st;
    if (::fstat(file.fd, &st) != 0) ThrowFileError("Cannot open file", path, errno);
    if (S_ISREG(st.st_mode) && st.st_size > 0 && static_cast<uint64_t>(st.st_size) <= SIZE_MAX) {
      const size_t size = static_cast<size_t>(st.st_size);
      // A small file is read in at once, which costs fewer page faults than
      // reading it as it is touched; a large one page by page, so that it
      // is never resident as a whole.
      constexpr size_t kReadAtOnce = size_t{256} << 20;
      void* mapped =
          ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | (size <= kReadAtOnce ? MAP_POPULATE : 0), file.fd, 0);
      if (mapped != MAP_FAILED) {
        // The entries are read mostly from the front to the back: a hint for
        // a larger read-ahead; without it the view still works.
        ::madvise(mapped, size, MADV_SEQUENTIAL);
        mappedEnd.store(0);  // no moment with a range that is not this mapping's
        mappedBegin.store(reinterpret_cast<uintptr_t>(mapped));
        mappedEnd.store(reinterpret_cast<uintptr_t>(mapped) + size);
        return std::make_unique<const FileView>(mapped, size, size <= kReadAtOnce);
      }
    }
  }
  // Empty files and files that cannot be mapped are read; a pipe or a device,
  // which could give bytes without end, is refused.
  return std::make_unique<const FileView>(LoadFile(path));
}

bool InLatestMapping(const void* address) noexcept {
  const auto at = reinterpret_cast<uintptr_t>(address);
  return at >= mappedBegin.load() && at < mappedEnd.load();
}

std::string FileSystemKey(const std::string& path) {
  // Most paths hold no "." or ".." level and no doubled separator: they are
  // their own key, found without the cost of taking the path apart.
  bool normal = true;
  for (size_t start = 0; normal && start <= path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view level = std::string_view(path).substr(start, end - start);
    normal = level != "." && level != ".." && (!level.empty() || start == 0 || end == path.size());
    start = end + 1;
  }
  return normal ? path : std::filesystem::path(path).lexically_normal().string();
}

}  // namespace platform
}  // namespace korvath
