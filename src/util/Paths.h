// Paths of the output folder and of the entries: both "\" and "/" separate
// folders, on every platform.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace korvath {

// The text up to and including the last "\", "/" or ":"; empty if there is none.
std::string FolderPart(std::string_view path);
// The text after the last "\", "/" or ":"; the whole text if there is none.
std::string FilePart(std::string_view path);
// The folders of one output tree. Make joins the base folder and up to four
// relative folders into one folder path that exists on disk and ends with a
// separator, creating every missing directory. It refuses, on every platform,
// a path that would not work on Windows: too long, a ":" outside a leading
// drive, " < > | or control characters, an unknown drive. A folder that cannot
// be made for another reason (no permission, a read-only file system, a file in
// the way) fails with the absolute path of the first folder that could not be
// made and the system's reason: Cannot create folder "<path>". <reason>
// On Windows a folder named like a device (DeviceNameIn) fails the same way.
// Folders made before a refusal or failure stay. The base folder's absolute
// form is worked out once, and a folder made or found once is not looked at
// again.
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
  std::unordered_set<std::string> made_;  // absolute paths of folders that exist
};

// The first level of the path (split at "\" and "/") that Windows takes for a
// device rather than a file: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9
// (also with a superscript 1, 2 or 3), CONIN$ and CONOUT$, in any case, with
// any extension and with spaces before it or trailing dots ("nul.txt",
// "Com1 .log", "aux."). Empty when no level is one. Used on Windows only, where
// such a path never reaches a file.
std::string DeviceNameIn(std::string_view path);
// The folder, a separator unless it ends with one, and the entry name, with every
// separator in the platform's form. Creates nothing.
std::string JoinEntryPath(const std::string& folder, const std::string& name);

}  // namespace korvath
