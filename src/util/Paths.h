// Paths of the output folder and of the entries: both "\" and "/" separate
// folders, on every platform.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "util/Files.h"
#include "util/Folder.h"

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
// relative folders into one folder that exists on disk, creating every
// missing directory, and gives it held open (its path ends with a
// separator). It refuses, on every platform, a path that would not work on
// Windows: too long, a ":" outside a leading drive, " < > | or control
// characters, an unknown drive. A folder that cannot be made for another
// reason (no permission, a read-only file system, a file in the way) fails
// with the absolute path of the first folder that could not be made and the
// system's reason: Cannot create folder "<path>". <reason>
// On Windows a folder named like a device (DeviceNames.h) fails the same way.
// Folders made before a refusal or failure stay. The base folder is reached as
// its path leads (it may be reached through links), made once and held for
// the run; every folder below it is reached through the base, level by level,
// and no link is followed: a level that is a symbolic link (on Windows also a
// junction), found or put in place of a folder by another program during the
// run, fails with LinkError. The folders used last are kept open; Make (on
// one thread) and Find (on any) share them.
class OutputFolders {
 public:
  explicit OutputFolders(const std::string& base);
  platform::HeldFolder Make(const std::string& part1 = {}, const std::string& part2 = {},
                            const std::string& part3 = {}, const std::string& part4 = {});
  // The folder that Make(part) gives, when the base and it exist; nothing
  // when a level is missing. Makes nothing. Safe on any thread.
  platform::HeldFolder Find(const std::string& part);
  // Makes the base folder and holds it for this process alone until the
  // object goes: false when another process holds it.
  bool HoldBase();

 private:
  std::string Absolute(const std::string& path) const;
  void Force(const std::string& folder);
  platform::HeldFolder Base();
  platform::HeldFolder Remembered(const std::string& relative);
  void Remember(const std::string& relative, const platform::HeldFolder& folder);

  std::string base_;
  std::string currentFolder_;  // with its separator; POSIX only
  std::unordered_set<std::string> made_;  // absolute paths of the base's levels that exist, and the paths checked
  std::mutex mutex_;                      // of what follows
  platform::HeldFolder baseFolder_;
  std::vector<std::pair<std::string, platform::HeldFolder>> recent_;  // by relative path, the last used first
};

// The failure for a path that leads through a link below the folder.
std::string LinkError(const std::string& link);

// What a run finds at a file's path.
struct FoundFile {
  platform::PathInfo info;  // a regular file (reached through a link, the link's target), or Missing
  std::string leftOut;      // why what is there cannot be read as a file; empty for a file or nothing
  platform::HeldFolder folder;  // of a file found: the folder it is in
  std::string name;             // and its name there
};

// The files that a run reads below a folder, reached through it level by
// level. A folder level below the folder that is a symbolic link (on Windows
// also a junction) fails with LinkError; the file itself may be a link to a
// regular file, which is read through it. The folders used last are kept
// open. Safe to call from several threads.
class InputFolder {
 public:
  explicit InputFolder(const std::string& folder);
  // What is at path, which lies below the folder: a file, or Missing for
  // nothing and for anything that is no regular file (then leftOut says what
  // it is).
  FoundFile FindFile(const std::string& path);

 private:
  std::string folder_;   // as given, with its final separator
  std::mutex mutex_;     // of what follows
  platform::HeldFolder root_;
  std::vector<std::pair<std::string, platform::HeldFolder>> recent_;  // by relative path, the last used first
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
