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
// Base and up to four relative folders joined into one folder path that exists
// on disk and ends with a separator; creates every missing directory. Refuses,
// on every platform, a path that would not work on Windows: too long, a ":"
// outside a leading drive, " < > | or control characters, an unknown drive.
// A folder that cannot be made for another reason (no permission, a read-only
// file system, a file in the way) fails with the absolute path of the first
// folder that could not be made and the system's reason:
// Cannot create folder "<path>". <reason>
// On Windows a folder named like a device (DeviceNameIn) fails the same way.
// Folders made before a refusal or failure stay.
std::string MakePath(const std::string& Base, const std::string& Part1 = {},
                     const std::string& Part2 = {}, const std::string& Part3 = {},
                     const std::string& Part4 = {});
// The first level of the path (split at "\" and "/") that Windows takes for a
// device rather than a file: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9
// (also with a superscript 1, 2 or 3), CONIN$ and CONOUT$, in any case, with
// any extension and with spaces before it or trailing dots ("nul.txt",
// "Com1 .log", "aux."). Empty when no level is one. Used on Windows only, where
// such a path never reaches a file.
std::string DeviceNameIn(std::string_view path);
// Folder, a separator unless it ends with one, and the entry name, with every
// separator in the platform's form. Creates nothing.
std::string JoinEntryPath(const std::string& Folder, const std::string& Name);

}  // namespace korvath
