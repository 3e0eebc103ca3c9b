// Shared test helpers: scratch folders, files, the program's banner, a
// recording console, one way to catch an error's message, and running the
// real executable. The files themselves are built by Fixtures.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "ops/Console.h"
#include "util/Files.h"
#include "util/Process.h"

// The program under test; on Windows it lies beside the test executable.
#ifndef KORVATH_EXE
#define KORVATH_EXE (::korvath::platform::ExecutableFolder().value() + "korvath-arc.exe")
#endif

namespace korvath::test {

// Under AddressSanitizer the program keeps freed memory in quarantine and
// runs many times slower: peak memory is measured in the release build.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

using Lines = std::vector<std::string>;

// The four lines every run of the program starts with.
inline const Lines kBanner = {"Korvath ARC Tool", "By Tavinel", "https://tavinel.example", ""};
// The banner followed by these lines.
Lines WithBanner(const Lines& lines);
// The lines of every part, one part after another.
Lines Concat(std::initializer_list<Lines> parts);

#ifdef _WIN32
inline constexpr const char* kExeSuffix = ".exe";
inline constexpr const char* kLineEnd = "\r\n";  // of the program's console lines
#else
inline constexpr const char* kExeSuffix = "";
inline constexpr const char* kLineEnd = "\n";
#endif

// A path with its "/" separators in the platform's form.
std::string Native(std::string path);
#ifdef _WIN32
// The short (8.3) name of an existing file's last level, as Windows makes it;
// empty when the file system makes none.
std::string ShortName(const std::string& path);
#endif
// A path of UTF-8 text for std::filesystem, which takes narrow text in the
// ANSI code page on Windows.
std::filesystem::path FsPath(const std::string& path);
// The system's reasons for a missing file, and for a missing folder on the way to one.
std::string MissingFileReason();
std::string MissingFolderReason();

Bytes ReadFileBytes(const std::string& path);
// The message of the korvath::Error that f throws; empty when it throws none.
// Every test that expects an error asserts it through this.
std::string ErrorOf(const std::function<void()>& f);
void WriteFileBytes(const std::string& path, const Bytes& bytes);
void WriteFileText(const std::string& path, const std::string& text);

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // The name's "/" separators in the platform's form.
  std::string operator/(const std::string& name) const { return path_ + platform::kPathDelim + Native(name); }

 private:
  std::string path_;
};

// Every file below a folder, as paths relative to it with "/" separators, sorted.
std::vector<std::string> ListFiles(const std::string& folder);

// Collects every line the operations write.
class RecordingConsole : public Console {
 public:
  void WriteLine(std::string_view line) override { lines.emplace_back(line); }
  void WriteError(std::string_view line) override { errors.emplace_back(line); }
  std::string ReadLine() override { return {}; }
  void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
  std::vector<std::string> lines, errors, messages;
};

struct RunResult {
  int exitCode = -1;
  std::string out, err;
  // The program's peak memory in KiB: on POSIX its peak resident set (Linux
  // counts the starting process's peak up to the start in it too, so this
  // bounds the program's own from above); on Windows the larger of its peak
  // working set and its peak private memory.
  int64_t peakKiB = 0;
  // Standard output cut into lines at kLineEnd; a final one adds no line.
  std::vector<std::string> Lines() const;
  // Standard error cut the same way.
  std::vector<std::string> ErrorLines() const;
};
// Runs a program (the real korvath-arc by default) with these arguments and
// the given standard input; waits for it.
RunResult Run(const std::vector<std::string>& args, const std::string& exe = KORVATH_EXE,
              const std::string& input = {});
// Runs the real program with standard output a pipe that is read up to the
// first line that starts with closeAfter and then closed, as "| head" does;
// with an empty closeAfter it is closed before the program starts. out holds
// what was read (it may run on past that line).
RunResult RunClosingOutput(const std::vector<std::string>& args, const std::string& closeAfter);

}  // namespace korvath::test
