// Files and folders: what a path names, reading a file whole, in pieces or
// at positions, making a folder. Files.cpp (POSIX) and Files_win.cpp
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
#include "util/Error.h"

namespace korvath {

namespace platform {

class Folder;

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
  // When a file was last written, in the system's own units (nanoseconds
  // since 1970, or 100 ns since 1601 on Windows): for comparing two files.
  int64_t modified = 0;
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
  // The file `name` in the folder; a link there is followed only when
  // followLink says so (a user's link to a file read through it), else it fails.
  FileReader(const Folder& folder, const std::string& name, bool followLink);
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
// A file that could not be read where it was expected to hold bytes: not the
// fault of what is read from it, so a caller that takes the errors of
// content as the content's own lets this one pass.
class ReadError : public Error {
 public:
  using Error::Error;
};

// The failure of a read that finds a file shorter than it was.
inline ReadError ShrunkWhileRead(const std::string& path) {
  return ReadError("The file \"" + path + "\" became shorter while it was read; run again once no other program writes it");
}

// A regular file read at positions, by any number of threads at once: the
// archive, of which each worker reads the parts it needs into buffers of its
// own, so that no more of it is held than the parts in hand. Its size is the
// one it had when it was opened; a read that finds it shorter fails, and
// Changed tells whether another program wrote it since. Fails to open as
// LoadFile does; a pipe or a device, which could give bytes without end, is
// refused.
class RandomAccessFile {
 public:
  explicit RandomAccessFile(const std::string& path);
  ~RandomAccessFile();
  RandomAccessFile(const RandomAccessFile&) = delete;
  RandomAccessFile& operator=(const RandomAccessFile&) = delete;

  const std::string& Path() const { return path_; }
  uint64_t Size() const { return stamp_.size; }
  FileId Id() const { return id_; }
  // Fills buffer with the bytes at offset, which lie within Size(). Fails
  // with ReadError: The file "<path>" became shorter while it was read; ...
  void ReadAt(uint64_t offset, std::span<uint8_t> buffer) const;
  // Whether the file's size or modification time is no longer what it was
  // when it was opened.
  bool Changed() const;

 private:
  struct Stamp {
    uint64_t size = 0;
    int64_t modified = 0;  // in the system's own units
    bool operator==(const Stamp&) const = default;
  };
  Stamp Now() const;

  std::string path_;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  Stamp stamp_;
  FileId id_;
};

}  // namespace platform
}  // namespace korvath
