/*
 * Matches a file's first bytes against a table of signatures, then tests for WebP, whose signature
 * lies in two separate places.
 */
#include "formats/ImageKinds.h"

#include <algorithm>

namespace korvath {

namespace {

// The TIFF rows give their length because a zero byte would end the literal early, leaving "MM\0*"
// as just "MM".
constexpr struct {
  std::string_view magic;
  const char* name;
} kImageKinds[] = {
    {"\x89PNG\r\n\x1A\n", "a PNG image"},
    {"DDS ", "a DDS image"},
    {"\xFF\xD8\xFF", "a JPEG image"},
    {"GIF8", "a GIF image"},
    {"BM", "a BMP image"},
    {"8BPS", "a Photoshop image"},
    {std::string_view("II*\0", 4), "a TIFF image"},
    {std::string_view("MM\0*", 4), "a TIFF image"},
};

}  // namespace

bool StartsWith(std::span<const uint8_t> bytes, std::string_view prefix, size_t at) {
  // Checking `at` first keeps the unsigned subtraction from wrapping: 10 bytes with `at` 8 leave
  // 2, too few for "WEBP".
  return bytes.size() >= at && bytes.size() - at >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin() + static_cast<ptrdiff_t>(at),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

const char* ImageKindOf(std::span<const uint8_t> file) {
  for (const auto& kind : kImageKinds)
    if (StartsWith(file, kind.magic)) return kind.name;
  // RIFF also holds other formats such as WAV, so the type after the four size bytes decides.
  if (StartsWith(file, "RIFF") && StartsWith(file, "WEBP", 8)) return "a WebP image";
  return nullptr;
}

}  // namespace korvath
