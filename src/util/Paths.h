// Paths of the output folder and of the entries: both "\" and "/" separate
// folders, on every platform.
#pragma once

#include <string>
#include <string_view>

namespace korvath {

// The text up to and including the last "\", "/" or ":"; empty if there is none.
std::string FolderPart(std::string_view path);
// The text after the last "\", "/" or ":"; the whole text if there is none.
std::string FilePart(std::string_view path);
// A base folder and up to four relative folders joined into one folder path that exists
// on disk and ends with a separator; creates every missing directory. Refuses,
// on every platform, a path that would not work on Windows: too long, a ":"
// outside a leading drive, " < > | or control characters, an unknown drive.
// Folders made before a refusal stay; one that cannot be made for another
// reason is not reported (the file write that follows fails instead).
std::string MakePath(const std::string& base, const std::string& part1 = {}, const std::string& part2 = {},
                     const std::string& part3 = {}, const std::string& part4 = {});
// The folder, a separator unless it ends with one, and the entry name, with every
// separator in the platform's form. Creates nothing.
std::string JoinEntryPath(const std::string& folder, const std::string& name);

}  // namespace korvath
