#include "util/TempFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>

#include "util/Error.h"
#include "util/Process.h"
#include "util/TempFileTable.h"

namespace korvath {

namespace {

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

// Only async-signal-safe calls. Several workers may fault at once: the first
// ends the process, the others wait for that. A bus error outside the archive's
// mapping ends the process as the system would.
void EndOnArchiveCutShort(int signal, siginfo_t* info, void*) {
  if (!platform::InLatestMapping(info->si_addr)) {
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

// Only async-signal-safe calls. The handler was installed with SA_RESETHAND,
// so the signal raised again ends the process with the default action once
// the handler returns, and the parent sees the signal as the cause.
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

FileWriter::FileWriter(const std::string& path, TempName name) : path_(path) {
  if (name == TempName::Beside) OpenTemp(path + kTempSuffix);
  // A target name near the file system's limit has no room for the suffix.
  if (name == TempName::Unique || error_ == ENAMETOOLONG) {
    error_ = 0;
    OpenTemp(FolderOf(path) + "korvath-" + std::to_string(std::random_device()()) + kTempSuffix);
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

}  // namespace platform
}  // namespace korvath
