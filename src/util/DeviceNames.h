// Names that Windows takes for devices rather than files. Plain text work,
// the same on every platform, so that the refusals can be tested anywhere.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvath {

// The first level of the path (split at "\" and "/") that Windows takes for a
// device rather than a file: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9
// (also with a superscript 1, 2 or 3), CONIN$ and CONOUT$, in any case, with
// any extension and with spaces before it or trailing dots ("nul.txt",
// "Com1 .log", "aux."). Empty when no level is one. Used on Windows only, where
// such a path never reaches a file.
std::string DeviceNameIn(std::string_view path);
// Where that level begins; npos when no level is one.
size_t DeviceLevelAt(std::string_view path);

}  // namespace korvath
