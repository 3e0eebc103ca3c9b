// The platform layer: the few file-system and process services the program
// needs. Everything here that touches the operating system is in Platform.cpp
// (POSIX) or Platform_win.cpp (Windows, through the wide-character API).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/ByteBuffer.h"
#include "util/ByteSink.h"

namespace korvath {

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
// Who a file is, whatever path it is reached by: the device and inode number,
// or on Windows the volume serial number and file index.
struct FileId {
  uint64_t volume = 0, index = 0;
  bool operator==(const FileId&) const = default;
};
struct FileIdHash {
  size_t operator()(const FileId& id) const { return std::hash<uint64_t>()(id.index * 31 + id.volume); }
};
// What a path names, its last level taken as it is (a symbolic link, or on
// Windows a junction or other reparse point, is not followed). Nothing there,
// or on Windows a device's name, is Missing.
struct PathInfo {
  enum class Kind { Missing, File, Folder, Link, Other } kind = Kind::Missing;
  FileId id;
  uint64_t size = 0;  // of a file
};
PathInfo PathInfoOf(const std::string& path);
// The file the path leads to, links followed; nothing when there is none.
std::optional<FileId> FileIdOf(const std::string& path);
// True when a regular file exists there; links are followed. A folder, a
// device or a pipe is no file, nor on Windows a path with a level named like a
// device (DeviceNameIn, Paths.h), which would open the device.
bool FileExists(const std::string& path);
// The size of the regular file there, when FileExists finds one.
std::optional<uint64_t> FileSize(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates one directory; false when it could not, with the system's error
// number in *error when error is given.
bool CreateDirectory(const std::string& path, int* error = nullptr);
// The absolute form of a path against the current directory (no link resolution).
std::string AbsolutePath(const std::string& path);
// The whole file; fails with: Cannot open file "<path>". <reason>
ByteBuffer LoadFile(const std::string& path);
// A file read from its start in pieces, so that a file of any size costs
// only the piece in hand. Fails as LoadFile does.
class FileReader {
 public:
  explicit FileReader(const std::string& path);
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Reads up to size bytes into data; 0 at the end of the file.
  size_t Read(void* data, size_t size);

 private:
  std::string path_;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};
// A read-only view of a whole file: a private mapping where the platform has
// one, else the bytes read into memory. The bytes are those of the file when it
// was opened; another program cutting the file short while it is mapped ends
// the run with an error line and exit code 1 (the stop handler's bus-error
// handler, which knows the latest mapping), so only the input archive, which
// nothing else is expected to write while the program runs, is read this way.
class FileView {
 public:
  // The bytes, read into memory.
  explicit FileView(ByteBuffer bytes) : buffer_(std::move(bytes)), data_(buffer_.data()), size_(buffer_.size()) {}
  // A mapping of size bytes, given back when the view goes.
  FileView(void* mapping, size_t size) : data_(static_cast<const uint8_t*>(mapping)), size_(size), mapped_(true) {}
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;
  ~FileView();

  std::span<const uint8_t> Bytes() const { return {data_, size_}; }

 private:
  ByteBuffer buffer_;
  const uint8_t* data_;
  size_t size_;
  bool mapped_ = false;
};
// Fails as LoadFile does.
std::unique_ptr<const FileView> MapFile(const std::string& path);
// What a writer's temporary file adds to the target's name.
inline constexpr const char* kTempSuffix = ".korvath-tmp";
// A file written piece by piece to a temporary file beside it, named as the
// target followed by kTempSuffix, which is renamed over the target only by
// Commit. The writer holds the temporary file locked (on Windows, open without
// sharing) until it is renamed: a file of that name that nobody holds was left
// by a run that was cut off and is replaced; one that another run holds fails
// the writer (kHeldByAnotherRun), so that no run removes, renames or writes
// over another's file. A failure never
// leaves a half-written file in place of an earlier one, and a writer dropped
// without Commit removes its temporary file, as does a stop of the process
// once InstallStopCleanup has run. The first failure (creating, writing,
// closing or renaming) is kept and thrown by Commit, so that it is reported
// where one save of the whole file would report it:
// Cannot create file "<path>". <reason>
class FileWriter final : public ByteSink {
 public:
  // With a unique name, the temporary file is "korvath-<random>" followed by
  // kTempSuffix in the target's folder, for a target whose own temporary name
  // another writer holds.
  enum class TempName { Beside, Unique };
  explicit FileWriter(const std::string& path, TempName name = TempName::Beside);
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Adds bytes at the end.
  void Write(const void* data, size_t size);
  using ByteSink::Write;
  void Write(std::span<const uint8_t> bytes) override { Write(bytes.data(), bytes.size()); }
  // Writes over bytes written before.
  void WriteAt(uint64_t offset, const void* data, size_t size);
  // The size of the file as written so far (also after a failure).
  uint64_t Size() const { return size_; }
  // A failure is kept for Commit to throw.
  bool Failed() const { return error_ != 0; }
  // The file being written, which keeps its identity when it is renamed.
  std::optional<FileId> Id() const;
  void Commit();

 private:
  void Fail(int error);
  void Close();

  void OpenTemp(const std::string& temp);

  std::string path_, temp_;
  int slot_ = -1;  // the temporary file's place in the list that a stop clears
  uint64_t size_ = 0;
  int error_ = 0;
  bool tempExists_ = false;  // the temporary file is on disk, not yet renamed
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// The text of a writer's failure when another run holds its temporary file.
inline constexpr const char* kHeldByAnotherRunText =
    "Another run of the program is writing this file; wait until it has finished, then try again";

// Has a stop of the process (Ctrl+C, SIGTERM, SIGHUP, SIGQUIT; on Windows
// Ctrl+C, Ctrl+Break and closing the console window) remove the temporary
// files of the writers that are open, then end the process as the stop would
// have. A write past the file size limit and a write to a closed pipe fail as
// errors of their own instead of ending the process. Called once by the
// program at start-up.
void InstallStopCleanup();
// Creates or replaces the file with these bytes, through a FileWriter.
void SaveFile(const std::string& path, const void* data, size_t size,
              FileWriter::TempName name = FileWriter::TempName::Beside);
// The form in which the file system compares paths, so that two paths that
// name one file have the same key: on Windows the full path, its trailing dots
// and spaces dropped, in upper case; elsewhere the path with its "." and ".."
// levels and doubled separators resolved.
std::string FileSystemKey(const std::string& path);
// Keeps freed memory in the process for reuse instead of handing every large
// buffer back to the system and faulting it in again for the next entry. Called
// once by the program at start-up; a no-op where the allocator has no such knobs.
void TuneAllocator();
// True when the console window was opened for this process alone and closes
// when it ends (Windows: no other process is attached to it, as when the
// program is started from Explorer); always false elsewhere.
bool ConsoleClosesWithProcess();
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
