// Paths of the output folder and of the entries: both "\" and "/" separate
// folders, on every platform.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

#include "util/Files.h"

namespace korvath {

// "\" and "/" both separate folders.
inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }
// The text up to and including the last "\", "/" or ":"; empty if there is none.
std::string FolderPart(std::string_view path);
// The text after the last "\", "/" or ":"; the whole text if there is none.
std::string FilePart(std::string_view path);
// The name of a folder, as the lines announce it: its last level, also when
// the folder ends with separators ("work/" is "work"); a root or a drive
// ("/", "C:\", "C:"), which has no name, as it is given.
std::string FolderName(std::string_view folder);
// The folders of one output tree. Make joins the base folder and up to four
// relative folders into one folder path that exists on disk and ends with a
// separator, creating every missing directory. It refuses, on every platform,
// a path that would not work on Windows: too long, a ":" outside a leading
// drive, " < > | or control characters, an unknown drive. A folder that cannot
// be made for another reason (no permission, a read-only file system, a file in
// the way) fails with the absolute path of the first folder that could not be
// made and the system's reason: Cannot create folder "<path>". <reason>
// On Windows a folder named like a device (DeviceNames.h) fails the same way.
// Folders made before a refusal or failure stay. The base folder's absolute
// form is worked out once, and a folder made or found once is not looked at
// again. Below the base folder no link is followed: a level that is a
// symbolic link (on Windows also a junction) fails with LinkError. The base
// folder itself may be reached through links.
class OutputFolders {
 public:
  explicit OutputFolders(const std::string& base);
  std::string Make(const std::string& part1 = {}, const std::string& part2 = {}, const std::string& part3 = {},
                   const std::string& part4 = {});
  // The path that Make(part) gives, worked out without touching the disk.
  std::string PathOf(const std::string& part) const;

 private:
  std::string Absolute(const std::string& path) const;
  void Force(const std::string& folder);

  std::string base_;
  std::string currentFolder_;  // with its separator; POSIX only
  size_t baseLength_ = 0;      // of the base folder's absolute form, without a final separator
  std::unordered_set<std::string> made_;  // absolute paths of folders that exist
};

// The failure for a path that leads through a link below the folder.
std::string LinkError(const std::string& link);

// What a run finds at a file's path.
struct FoundFile {
  platform::PathInfo info;  // a regular file (reached through a link, the link's target), or Missing
  std::string leftOut;      // why what is there cannot be read as a file; empty for a file or nothing
};

// The files that a run reads below a folder. A folder level below the folder
// that is a symbolic link (on Windows also a junction) fails with LinkError;
// the file itself may be a link to a regular file, which is read through it.
// Folders found sound are remembered. Safe to call from several threads.
class InputFolder {
 public:
  explicit InputFolder(const std::string& folder);
  // What is at path, which lies below the folder: a file, or Missing for
  // nothing and for anything that is no regular file (then leftOut says what
  // it is).
  FoundFile FindFile(const std::string& path);

 private:
  size_t folderLength_;  // of the folder as given, with its final separator
  std::mutex mutex_;
  std::unordered_set<std::string> sound_;  // folders below it that are no links
};

// The relative path of an entry's file, its name followed by its suffix,
// refused when it could name anything but a file of its own below the folder:
// a level "." or "..", or on Windows a level ending in a dot or a space,
// which the system drops. Fails with:
// Refused entry name "<name>": <why>
void CheckEntryFile(const std::string& name, const std::string& suffix);

// The folder, a separator unless it ends with one, and the entry name, with every
// separator in the platform's form. Creates nothing.
std::string JoinEntryPath(const std::string& folder, const std::string& name);

}  // namespace korvath
