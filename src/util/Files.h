// Files and folders: what a path names, reading a file whole, in pieces or
// through a mapping, making a folder. Files.cpp (POSIX) and Files_win.cpp
// (Windows, through the wide-character API) hold the system calls.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "util/ByteBuffer.h"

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
// What the path leads to, links followed: never Link.
PathInfo LinkTargetInfoOf(const std::string& path);
// The file the path leads to, links followed; nothing when there is none.
std::optional<FileId> FileIdOf(const std::string& path);
// True when a regular file exists there; links are followed. A folder, a
// device or a pipe is no file, nor on Windows a path with a level named like a
// device (DeviceNames.h), which would open the device.
bool FileExists(const std::string& path);
// The size of the regular file there, when FileExists finds one.
std::optional<uint64_t> FileSize(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates one directory: 0, or the system's error number when it could not.
int CreateDirectory(const std::string& path);
// The absolute form of a path against the current directory (no link resolution).
std::string AbsolutePath(const std::string& path);
// The folder part of a path with its final separator ("\", "/" or a drive's
// ":" on Windows, "/" elsewhere); empty when the path has none.
inline std::string FolderOf(const std::string& path) {
#ifdef _WIN32
  const size_t delim = path.find_last_of("\\/:");
#else
  const size_t delim = path.find_last_of('/');
#endif
  return delim == std::string::npos ? std::string() : path.substr(0, delim + 1);
}
// The form in which the file system compares paths, so that two paths that
// name one file have the same key: on Windows the full path, its trailing dots
// and spaces dropped, in upper case; elsewhere the path with its "." and ".."
// levels and doubled separators resolved.
std::string FileSystemKey(const std::string& path);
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
// one, else the bytes read into memory. A mapping of a large file (over 256
// MiB) is read as its pages are first touched, so that it costs memory only
// for the parts in use (see Release); a smaller one is read in at once. The bytes are those of the file when it was opened; another
// program cutting the file short while it is mapped ends the run with an error
// line and exit code 1 (the stop handler's bus-error handler, TempFiles.h,
// which asks InLatestMapping), so only the input archive, which nothing else
// is expected to write while the program runs, is read this way.
class FileView {
 public:
  // The bytes, read into memory.
  explicit FileView(ByteBuffer bytes) : buffer_(std::move(bytes)), data_(buffer_.data()), size_(buffer_.size()) {}
  // A mapping of size bytes, given back when the view goes; readInAtOnce: its
  // pages were all read when it was made.
  FileView(void* mapping, size_t size, bool readInAtOnce)
      : data_(static_cast<const uint8_t*>(mapping)), size_(size), mapped_(true), readInAtOnce_(readInAtOnce) {}
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;
  ~FileView();

  std::span<const uint8_t> Bytes() const { return {data_, size_}; }
  // Tells the system that the pages wholly inside part, a part of Bytes(), are
  // not needed for now: a mapping drops them from the process's resident set,
  // and reads them from the file again if they are read again. Nothing for
  // bytes read into memory.
  void Release(std::span<const uint8_t> part) const;
  // Whether the pages are read as they are first touched, and so take
  // memory only while in use (Release), rather than all read at once.
  bool ReadAsTouched() const { return mapped_ && !readInAtOnce_; }

 private:
  ByteBuffer buffer_;
  const uint8_t* data_;
  size_t size_;
  bool mapped_ = false, readInAtOnce_ = false;
};
// Fails as LoadFile does.
std::unique_ptr<const FileView> MapFile(const std::string& path);
#ifndef _WIN32
// True when the address lies in the mapping that MapFile made last and whose
// view is still there. Only reads atomics, so a signal handler may ask.
bool InLatestMapping(const void* address) noexcept;
#endif

}  // namespace platform
}  // namespace korvath
