#include "util/Platform.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "util/Error.h"
#include "util/TempFileTable.h"

namespace korvath {

namespace {

// Closes a descriptor when it goes out of scope.
struct DescriptorCloser {
  int fd;
  ~DescriptorCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// The temporary files of the open writers, for the stop handler.
constinit platform::TempFileTable<char, 4096> tempFiles;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// FileWriter's failure when another run holds its temporary file; no errno
// value is negative.
constexpr int kHeldByAnotherRun = -1;

platform::FileId IdOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// The open file is the one that the path names now.
bool NamesFile(const char* path, int fd) {
  struct stat named, open;
  return ::lstat(path, &named) == 0 && ::fstat(fd, &open) == 0 && IdOf(named) == IdOf(open);
}

// Creates the temporary file and takes its lock, which tells other runs that
// it is in use; the system drops the lock with the process. A file of that
// name that nobody holds was left by a run that was cut off: it is removed
// under its lock, once it is sure that the name still leads to it. A file just
// made may be taken for such a leftover by another run before its maker has
// locked it; the maker then finds its name gone and makes another.
int CreateLockedTemp(const char* temp) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && NamesFile(temp, fd)) return fd;
      ::close(fd);
      continue;
    }
    if (errno != EEXIST) return -1;
    fd = ::open(temp, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // renamed or removed meanwhile
      return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error == EWOULDBLOCK ? kHeldByAnotherRun : error;
      return -1;
    }
    if (NamesFile(temp, fd)) ::unlink(temp);
    ::close(fd);
  }
  errno = kHeldByAnotherRun;
  return -1;
}

// Only async-signal-safe calls. The handler was installed with SA_RESETHAND,
// so the signal raised again ends the process with the default action once
// the handler returns, and the parent sees the signal as the cause.
// The archive's mapping, for the handler of SIGBUS: a page that another
// program cut off the file while it was mapped ends the run as an error
// with its temporary files removed, not as a crash. Like the table above,
// state that only a signal handler needs.
constinit std::atomic<uintptr_t> mappedBegin{0}, mappedEnd{0};

// Only async-signal-safe calls. Several workers may fault at once: the first
// ends the process, the others wait for that. A bus error elsewhere ends the
// process as the system would.
void EndOnArchiveCutShort(int signal, siginfo_t* info, void*) {
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  if (address < mappedBegin.load() || address >= mappedEnd.load()) {
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return;
  }
  static constinit std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;) ::pause();
  }
  tempFiles.RemoveAll([](const char* path) { ::unlink(path); });
  static constexpr char kMessage[] =
      "ERROR: The archive was cut short by another program while it was read; "
      "run again when nothing else writes it\n";
  [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, kMessage, sizeof kMessage - 1);
  ::_exit(1);
}

void RemoveTempFilesAndStop(int signal) {
  const int savedErrno = errno;
  tempFiles.RemoveAll([](const char* path) { ::unlink(path); });
  ::raise(signal);
  errno = savedErrno;
}

[[noreturn]] void ThrowFileError(const char* what, const std::string& path, int error) {
  throw Error(std::string(what) + " \"" + path + "\". " +
              (error == kHeldByAnotherRun ? platform::kHeldByAnotherRunText : platform::SystemErrorText(error)));
}

}  // namespace

namespace platform {

std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

std::string SystemErrorText(int error) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may not be in buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

PathInfo PathInfoOf(const std::string& path) {
  struct stat st;
  PathInfo info;
  if (::lstat(path.c_str(), &st) != 0) return info;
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

bool CreateDirectory(const std::string& path, int* error) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  if (error != nullptr) *error = errno;
  return false;
}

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

std::unique_ptr<const FileView> MapFile(const std::string& path) {
  {
    DescriptorCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) ThrowFileError("Cannot open file", path, errno);
    struct stat st;
    if (::fstat(file.fd, &st) != 0) ThrowFileError("Cannot open file", path, errno);
    if (S_ISREG(st.st_mode) && st.st_size > 0 && static_cast<uint64_t>(st.st_size) <= SIZE_MAX) {
      const size_t size = static_cast<size_t>(st.st_size);
      void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.fd, 0);
      if (mapped != MAP_FAILED) {
        mappedEnd.store(0);  // no moment with a range that is not this mapping's
        mappedBegin.store(reinterpret_cast<uintptr_t>(mapped));
        mappedEnd.store(reinterpret_cast<uintptr_t>(mapped) + size);
        return std::make_unique<const FileView>(mapped, size);
      }
    }
  }
  // Empty files and files that cannot be mapped are read; a pipe or a device,
  // which could give bytes without end, is refused.
  return std::make_unique<const FileView>(LoadFile(path));
}

FileWriter::FileWriter(const std::string& path, TempName name) : path_(path) {
  if (name == TempName::Beside) OpenTemp(path + kTempSuffix);
  // A target name near the file system's limit has no room for the suffix.
  if (name == TempName::Unique || error_ == ENAMETOOLONG) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    error_ = 0;
    OpenTemp(folder + "korvath-" + std::to_string(std::random_device()()) + kTempSuffix);
  }
}

void FileWriter::OpenTemp(const std::string& temp) {
  temp_ = temp;
  sigset_t stops, old;
  sigemptyset(&stops);
  for (const int signal : kStopSignals) sigaddset(&stops, signal);
  // The stop handler never runs on a thread that is making its file.
  ::pthread_sigmask(SIG_BLOCK, &stops, &old);
  if (!tempFiles.BeginCreate()) {
    for (;;) ::pause();  // the process ends any moment now; no new file may appear
  }
  // Listed before it exists, so that no stop can come between the two.
  slot_ = tempFiles.Add(temp_);
  fd_ = CreateLockedTemp(temp_.c_str());
  const int openError = errno;
  tempFiles.EndCreate();
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (fd_ < 0) {
    error_ = openError;
    tempFiles.Drop(slot_);
    slot_ = -1;
    return;
  }
  tempExists_ = true;
}

std::optional<FileId> FileWriter::Id() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
  return IdOf(st);
}

FileWriter::~FileWriter() {
  // Removed while still locked, so that the name cannot be another run's by then.
  if (tempExists_) ::unlink(temp_.c_str());
  Close();
  tempFiles.Drop(slot_);
}

void FileWriter::Fail(int error) {
  if (error_ == 0) error_ = error;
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
  if (error_ != 0 || fd_ < 0) return;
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
  if (error_ == 0 && fd_ >= 0) {
    if (::rename(temp_.c_str(), path_.c_str()) == 0)
      tempExists_ = false;
    else
      Fail(errno);
  }
  Close();
  if (error_ != 0) ThrowFileError("Cannot create file", path_, error_);
  tempFiles.Drop(slot_);
  slot_ = -1;
}

void SaveFile(const std::string& path, const void* data, size_t size, FileWriter::TempName name) {
  FileWriter file(path, name);
  file.Write(data, size);
  file.Commit();
}

void InstallStopCleanup() {
  struct sigaction action{};
  action.sa_handler = RemoveTempFilesAndStop;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  for (const int signal : kStopSignals) {
    // A signal that the starter has the program ignore (nohup) stays ignored.
    struct sigaction old{};
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
  struct sigaction busError{};
  busError.sa_sigaction = EndOnArchiveCutShort;
  busError.sa_flags = SA_SIGINFO;
  sigemptyset(&busError.sa_mask);
  ::sigaction(SIGBUS, &busError, nullptr);
  // A write to a closed pipe (the output piped into a program that has quit)
  // fails with EPIPE, and one past the file size limit with EFBIG: errors the
  // program reports, after which its temporary files go as after any failure.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

// Sanitizer builds keep every buffer on the checked heap.
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
constexpr size_t kHugePage = size_t{2} << 20;

size_t HugePages(size_t size) { return (size + kHugePage - 1) / kHugePage * kHugePage; }

void* AllocateBuffer(size_t size) {
  if (size < kHugePage) return ::operator new(size);
  // Whole huge pages: map one more than needed, keep the part that starts on a
  // huge-page boundary, and give the rest back.
  if (size > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
  const size_t length = HugePages(size);
  void* mapped = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) ::munmap(mapped, aligned - start);
  if (start + kHugePage > aligned) ::munmap(reinterpret_cast<void*>(aligned + length), start + kHugePage - aligned);
  void* p = reinterpret_cast<void*>(aligned);
  ::madvise(p, length, MADV_HUGEPAGE);  // a hint: without it the buffer still works
  return p;
}

void FreeBuffer(void* p, size_t size) noexcept {
  if (size < kHugePage) {
    ::operator delete(p);
    return;
  }
  ::munmap(p, HugePages(size));
}
#else
void* AllocateBuffer(size_t size) { return ::operator new(size); }
void FreeBuffer(void* p, size_t) noexcept { ::operator delete(p); }
#endif

void TuneAllocator() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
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

// A POSIX terminal belongs to the shell that started the program.
bool ConsoleClosesWithProcess() { return false; }

std::string ExecutableFolder() {
  std::string exe(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
  if (n <= 0) return std::string();
  exe.resize(static_cast<size_t>(n));
  return exe.substr(0, exe.find_last_of('/') + 1);
}

}  // namespace platform
}  // namespace korvath
