/*
 * Walks a path level by level, split at either slash, and tests each level against the Windows
 * device names by comparing text alone. DeviceLevelAt gives the position of the first match, and
 * DeviceNameIn cuts the level's text out there, so both agree on which level it is.
 */
#include "util/DeviceNames.h"

#include <algorithm>

namespace korvath {

namespace {

bool EqualsIgnoringCase(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
    if (c != upper[i]) return false;
  }
  return true;
}

// Windows reads a device name up to the first "." or ":", without the spaces
// before it; the number of COM and LPT may also be a superscript 1, 2 or 3.
bool IsDeviceName(std::string_view level) {
  // "Com1 .log" is cut to "Com1 " and then to "Com1".
  std::string_view base = level.substr(0, level.find_first_of(".:"));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (const std::string_view name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (EqualsIgnoringCase(base, name)) return true;
  if (base.size() < 4 || !(EqualsIgnoringCase(base.substr(0, 3), "COM") || EqualsIgnoringCase(base.substr(0, 3), "LPT")))
    return false;
  const std::string_view number = base.substr(3);
  // The superscripts are two bytes in UTF-8, so "COM0" and "COM10" match neither form.
  return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

size_t DeviceLevelAt(std::string_view path) {
  // In "a/nul.txt" the second level starts at 2, which is returned.
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find_first_of("\\/", start), path.size());
    if (IsDeviceName(path.substr(start, end - start))) return start;
    start = end + 1;
  }
  return std::string_view::npos;
}

std::string DeviceNameIn(std::string_view path) {
  const size_t start = DeviceLevelAt(path);
  return start == std::string_view::npos ? std::string()
                                          : std::string(path.substr(start, path.find_first_of("\\/", start) - start));
}

}  // namespace korvath
