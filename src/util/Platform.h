// The platform layer: the console that the front end hands to the operations,
// and the few file-system services the program needs. Everything here that
// touches the operating system is in Platform.cpp (POSIX) or Platform_win.cpp
// (Windows, through the wide-character API).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/ByteBuffer.h"

namespace korvath {

// Where the operations write their lines. Tests pass a recording console.
class IConsole {
 public:
  virtual ~IConsole() = default;
  // One line on standard output, ended by CR LF and flushed at once.
  virtual void WriteLine(std::string_view line) = 0;
  // One line on standard error (warnings, reports that are not console output).
  virtual void WriteError(std::string_view line) = 0;
  // One line from standard input; empty at end of input.
  virtual std::string ReadLine() = 0;
  // A modal message with an OK button. A command-line run must never block on
  // a window, so there it is a line on standard error.
  virtual void ShowMessage(std::string_view text) = 0;
};

// The real console of a command-line run.
class TStdConsole : public IConsole {
 public:
  void WriteLine(std::string_view line) override;
  void WriteError(std::string_view line) override;
  std::string ReadLine() override;
  void ShowMessage(std::string_view text) override;
};

namespace platform {

// The folder separator of this platform; "\" and "/" both separate folders in
// names that reach the program, and are turned into this one.
#ifdef _WIN32
inline constexpr char kPathDelim = '\\';
// The system's error number of a missing file (ERROR_FILE_NOT_FOUND).
inline constexpr int kFileNotFoundError = 2;
#else
inline constexpr char kPathDelim = '/';
inline constexpr int kFileNotFoundError = ENOENT;
#endif

// The command-line arguments after the program's name, as UTF-8 text. Windows
// takes them from the system in UTF-16; POSIX passes argv on as it is.
std::vector<std::string> Arguments(int argc, char** argv);
// The system's text for an error number (errno, or GetLastError on Windows),
// on one line.
std::string SystemErrorText(int error);
// True when a regular file (not a folder) exists there; links are followed.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates one directory; false when it could not.
bool CreateDirectory(const std::string& path);
// The absolute form of a path against the current directory (no link resolution).
std::string AbsolutePath(const std::string& path);
// The whole file; fails with: Cannot open file "<path>". <reason>
TByteBuffer LoadFile(const std::string& path);
// A read-only view of a whole file: a private mapping where the platform has
// one, else the bytes read into memory. The bytes are those of the file when it
// was opened; another program cutting the file short while it is mapped would end
// this one, so only the input archive, which nothing else is expected to write
// while the program runs, is read this way.
struct TFileView {
  const uint8_t* Data = nullptr;
  size_t Size = 0;
  TByteBuffer Bytes;  // the bytes, when the file was read instead of mapped
  void Hold(TByteBuffer bytes) {
    Bytes = std::move(bytes);
    Data = Bytes.data();
    Size = Bytes.size();
  }
  void* Mapping = nullptr;
  size_t MappingSize = 0;
  TFileView() = default;
  TFileView(const TFileView&) = delete;
  TFileView& operator=(const TFileView&) = delete;
  ~TFileView();
};
// Fails as LoadFile does.
std::shared_ptr<const TFileView> MapFile(const std::string& path);
// A file written piece by piece to a temporary file in the same folder, which
// is renamed over the target only by Commit: a failure never leaves a
// half-written file in place of an earlier one, and a writer dropped without
// Commit removes its temporary file. The first failure (creating, writing,
// closing or renaming) is kept and thrown by Commit, so that it is reported
// where one save of the whole file would report it:
// Cannot create file "<path>". <reason>
class TFileWriter {
 public:
  explicit TFileWriter(const std::string& path);
  ~TFileWriter();
  TFileWriter(const TFileWriter&) = delete;
  TFileWriter& operator=(const TFileWriter&) = delete;

  // Adds bytes at the end.
  void Write(const void* data, size_t size);
  // Writes over bytes written before.
  void WriteAt(uint64_t offset, const void* data, size_t size);
  // The size of the file as written so far (also after a failure).
  uint64_t Size() const { return size_; }
  void Commit();

 private:
  void Fail(int error);
  void Close();

  std::string path_, temp_;
  uint64_t size_ = 0;
  int error_ = 0;
  bool tempExists_ = false;  // the temporary file is on disk, not yet renamed
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// Creates or replaces the file with these bytes, through a TFileWriter.
void SaveFile(const std::string& path, const void* data, size_t size);
// Keeps freed memory in the process for reuse instead of handing every large
// buffer back to the system and faulting it in again for the next entry. Called
// once by the program at start-up; a no-op where the allocator has no such knobs.
void TuneAllocator();
// The folder that holds the running executable's own file, with a trailing
// separator; a symbolic link that the program was started through is resolved
// (an installed program started as /usr/bin/korvath-arc lives elsewhere).
std::string ExecutableFolder();

#ifdef _WIN32
// UTF-8 to and from the UTF-16 of the wide-character API.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);
// Bytes in the system's ANSI code page as UTF-8.
std::string DecodeAnsi(const uint8_t* bytes, size_t count);
#endif

}  // namespace platform
}  // namespace korvath
