/*
 * Gives the tests their file, folder and process helpers, with a Windows and a POSIX branch
 * wherever the system calls differ. Both runners follow one path: a TempDir holds the files for
 * the standard streams, Start launches the program, WaitForExit fills in the exit code and peak
 * memory, and the captured text is read back into a RunResult. Start uses up what it is given,
 * handles or file actions, whether or not the launch succeeds. Paths are UTF-8 text throughout and
 * are converted only where the standard library or the system is called.
 */
#include "TestUtil.h"

#ifdef _WIN32
#include "util/WindowsApi.h"
#include <psapi.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string_view>

#include "util/Error.h"
#include "util/Process.h"

#ifndef _WIN32
// POSIX leaves it to the program to declare this. Start passes it on, so the child gets this
// process's environment.
extern char** environ;
#endif

namespace korvath::test {

namespace fs = std::filesystem;

std::string Native(std::string path) {
  for (char& c : path)
    if (c == '/') c = platform::kPathDelim;
  return path;
}

// Going through char8_t makes std::filesystem read the bytes as UTF-8 on every platform.
fs::path FsPath(const std::string& path) { return fs::path(std::u8string(path.begin(), path.end())); }

#ifdef _WIN32
std::string MissingFileReason() { return platform::SystemErrorText(ERROR_FILE_NOT_FOUND); }
std::string MissingFolderReason() { return platform::SystemErrorText(ERROR_PATH_NOT_FOUND); }
#else
// POSIX reports ENOENT in both cases, so the two reasons are the same text here, while Windows has
// a separate code for each.
std::string MissingFileReason() { return "No such file or directory"; }
std::string MissingFolderReason() { return "No such file or directory"; }
#endif

Bytes ReadFileBytes(const std::string& path) {
  // Binary mode keeps "\r\n" and other bytes as they are on disk, which byte comparisons depend
  // on.
  std::ifstream in(FsPath(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Only korvath::Error is caught. Any other exception passes through and fails the test instead of
// being taken for an expected message.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return {};
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open sets the stream's fail bit and turns the write into nothing, so this one check
  // reports both cases.
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteFileText(const std::string& path, const std::string& text) { WriteFileBytes(path, ToBytes(text)); }

#ifdef _WIN32
TempDir::TempDir() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
  // The call returns 0 on failure and the length it needs when the buffer is too small.
  if (n == 0 || n > MAX_PATH) throw std::runtime_error("GetTempPathW failed");
  std::random_device random;
  // A name already taken is tried again with a new random number: collisions at attempts 0 to 16
  // are passed over, and one at attempt 17 throws. Any other error throws at once.
  for (int attempt = 0; path_.empty(); ++attempt) {
    const std::wstring candidate = temp + std::wstring(L"korvath-test-") + std::to_wstring(random());
    if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = platform::Narrow(candidate);
    } else if (::GetLastError() != ERROR_ALREADY_EXISTS || attempt > 16) {
      throw std::runtime_error("CreateDirectoryW failed");
    }
  }
}
#else
TempDir::TempDir() {
  // mkdtemp replaces the six X characters in place, so the string must be writable and holds the
  // real path afterwards.
  std::string pattern = (fs::temp_directory_path() / "korvath-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}
#endif

TempDir::~TempDir() {
  // Errors go into ec and are dropped, since an exception leaving a destructor would end the test
  // program. The loop below adds rights to a folder before the increment steps into it, so a
  // folder locked by a test can still be entered.
  std::error_code ec;
  // Make everything writable again first, in case a test took rights away.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it); it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

// Folders are left out, so an empty one does not show in the result. A missing root throws.
std::vector<std::string> ListFiles(const std::string& folder) {
  std::vector<std::string> files;
  const fs::path root = FsPath(folder);
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const std::u8string name = fs::relative(e.path(), root).generic_u8string();
    files.emplace_back(name.begin(), name.end());
  }
  // Directory iteration has no defined order, so sorting is what lets tests compare with a fixed
  // list.
  std::sort(files.begin(), files.end());
  return files;
}

Lines WithBanner(const Lines& lines) {
  Lines all = kBanner;
  all.insert(all.end(), lines.begin(), lines.end());
  return all;
}

Lines Concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

namespace {

// Empty lines are kept, and a text that ends without a line end still gives its last piece. With
// "\n" as the end, "a\n\nb" gives "a", "" and "b", while "a\n" gives only "a".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  const std::string_view end = kLineEnd;
  for (size_t i; (i = text.find(end, start)) != std::string::npos; start = i + end.size())
    lines.push_back(text.substr(start, i - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

std::vector<std::string> RunResult::Lines() const { return SplitLines(out); }
std::vector<std::string> RunResult::ErrorLines() const { return SplitLines(err); }

#ifdef _WIN32
namespace {

// One argument as the C run-time of the started program splits it again:
// quoted, with the backslashes before a quote doubled.
std::wstring QuoteArgument(const std::wstring& arg) {
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only in front of a quote. One backslash and a quote become 1 * 2 + 1
    // = 3 backslashes and the quote; a backslash before any other character stays single.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

HANDLE OpenInherited(const std::string& path, DWORD access, DWORD disposition) {
  // TRUE marks the handle as inheritable; without it the child could not use it as a standard
  // stream.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE h = ::CreateFileW(platform::Widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  return h;
}

}  // namespace
#endif

#ifdef _WIN32
std::string ShortName(const std::string& path) {
  std::wstring shortPath(1024, L'\0');
  // The returned length leaves out the terminator. A failure returns 0, which gives empty text;
  // find_last_of then yields npos, and npos + 1 wraps to 0, so the result is empty too.
  shortPath.resize(::GetShortPathNameW(platform::Widen(path).c_str(), shortPath.data(), 1024));
  const std::string name = platform::Narrow(shortPath);
  return name.substr(name.find_last_of('\\') + 1);
}
#endif

namespace {

#ifdef _WIN32
// Starts the program with these standard handles, which it inherits; they
// are closed here once it has them.
HANDLE Start(const std::vector<std::string>& args, const std::string& exe, HANDLE in, HANDLE out, HANDLE err) {
  std::wstring commandLine = QuoteArgument(platform::Widen(exe));
  for (const auto& a : args) commandLine += L" " + QuoteArgument(platform::Widen(a));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, hence the mutable data(). The TRUE turns on
  // handle inheritance, which STARTF_USESTDHANDLES requires.
  const BOOL started = ::CreateProcessW(platform::Widen(exe).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
  // Closed before the result is checked, so a failed start leaks none. For a pipe this also drops
  // the parent's write end, without which reading would never reach the end.
  for (const HANDLE h : {in, out, err}) ::CloseHandle(h);
  if (!started) throw std::runtime_error("cannot start " + exe);
  ::CloseHandle(process.hThread);
  return process.hProcess;
}

// The process's peak memory so far, in KiB; 0 when the system does not tell.
int64_t PeakKiB(HANDLE process) {
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  if (!::K32GetProcessMemoryInfo(process, &memory, sizeof memory)) return 0;
  return static_cast<int64_t>(std::max(memory.PeakWorkingSetSize, memory.PeakPagefileUsage) / 1024);
}

// Wakes every 20 ms to sample the peak, then takes a last sample after the exit. It closes the
// process handle, so the caller must not use it again.
void WaitForExit(HANDLE process, RunResult& result) {
  // Asked while it runs too: Wine tells nothing of a process that has ended.
  while (::WaitForSingleObject(process, 20) == WAIT_TIMEOUT) result.peakKiB = std::max(result.peakKiB, PeakKiB(process));
  result.peakKiB = std::max(result.peakKiB, PeakKiB(process));
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  ::CloseHandle(process);
  result.exitCode = static_cast<int>(code);
}
#else
// Starts the program with the standard files that the actions open.
pid_t Start(const std::vector<std::string>& args, const std::string& exe, posix_spawn_file_actions_t& actions) {
  // The pointers borrow from exe and args, which outlive the call. The list must end with a null
  // pointer.
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  // posix_spawn returns its error number directly instead of setting errno.
  const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + exe);
  return pid;
}

void WaitForExit(pid_t pid, RunResult& result) {
  int status = 0;
  struct rusage usage{};
  // A signal arriving in this process can interrupt the wait, which is then simply repeated.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.peakKiB = usage.ru_maxrss;
  // A child killed by a signal gets the shell's convention: signal 9 gives 128 + 9 = 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

std::string ReadText(const std::string& path) {
  const Bytes bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// A line of text, ended by the line end, starts with prefix.
bool HasLineStartingWith(const std::string& text, const std::string& prefix) {
  const std::string_view end = kLineEnd;
  // Only finished lines count. With prefix "ab", the text "abc" does not match until its line end
  // has arrived.
  for (size_t start = 0, i; (i = text.find(end, start)) != std::string::npos; start = i + end.size())
    if (std::string_view(text).substr(start, i - start).starts_with(prefix)) return true;
  return false;
}

}  // namespace

// Files rather than pipes carry the output, so the child cannot block on a full pipe while this
// process waits for it. They are read only after the exit, when they are complete.
RunResult Run(const std::vector<std::string>& args, const std::string& exe, const std::string& input) {
  TempDir io;
  const std::string inPath = io / "in", outPath = io / "out", errPath = io / "err";
  WriteFileText(inPath, input);
  RunResult result;
#ifdef _WIN32
  WaitForExit(Start(args, exe, OpenInherited(inPath, GENERIC_READ, OPEN_EXISTING),
                    OpenInherited(outPath, GENERIC_WRITE, CREATE_ALWAYS),
                    OpenInherited(errPath, GENERIC_WRITE, CREATE_ALWAYS)),
              result);
#else
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  WaitForExit(Start(args, exe, actions), result);
#endif
  result.out = ReadText(outPath);
  result.err = ReadText(errPath);
  return result;
}

RunResult RunClosingOutput(const std::vector<std::string>& args, const std::string& closeAfter) {
  TempDir io;
  const std::string inPath = io / "in", errPath = io / "err";
  WriteFileText(inPath, "");
  RunResult result;
  char chunk[4096];
#ifdef _WIN32
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  // Both ends start out inheritable, and the next call takes the read end back. A child holding
  // its own copy would keep the pipe open after it is closed here, and its writes would not fail.
  if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  if (closeAfter.empty()) ::CloseHandle(readEnd);
  const HANDLE process = Start(args, KORVATH_EXE, OpenInherited(inPath, GENERIC_READ, OPEN_EXISTING), writeEnd,
                               OpenInherited(errPath, GENERIC_WRITE, CREATE_ALWAYS));
  if (!closeAfter.empty()) {
    DWORD got = 0;
    // The whole text is searched again after each chunk because a line may be split between two
    // reads. The loop also ends when the child closes its output without writing such a line.
    while (!HasLineStartingWith(result.out, closeAfter) && ::ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) &&
           got > 0)
      result.out.append(chunk, got);
    ::CloseHandle(readEnd);
  }
  WaitForExit(process, result);
#else
  int ends[2];
  // Close-on-exec keeps both original descriptors out of the child, above all the read end, which
  // would keep the pipe alive.
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (closeAfter.empty()) ::close(ends[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  // The duplicate made as descriptor 1 does not carry close-on-exec, so the child keeps it as
  // standard output.
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The parent's write end is closed right after the start; while it stayed open, read would wait
  // forever instead of reporting the end.
  const pid_t pid = Start(args, KORVATH_EXE, actions);
  ::close(ends[1]);
  if (!closeAfter.empty()) {
    ssize_t got;
    while (!HasLineStartingWith(result.out, closeAfter) &&
           ((got = ::read(ends[0], chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR)))
      if (got > 0) result.out.append(chunk, static_cast<size_t>(got));
    ::close(ends[0]);
  }
  // The wait comes after the read end is closed, since a child blocked on a full pipe would
  // otherwise never exit.
  WaitForExit(pid, result);
#endif
  result.err = ReadText(errPath);
  return result;
}

}  // namespace korvath::test
