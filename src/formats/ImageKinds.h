// The kinds of picture files that are often saved under another picture's
// name, told from their first bytes, for the messages of the readers that
// refuse them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace korvath {

// Whether the bytes from `at` on begin with the prefix.
bool StartsWith(std::span<const uint8_t> bytes, std::string_view prefix, size_t at = 0);

// "a PNG image", "a DDS image", "a JPEG image", ... for a file that begins
// like one; null for any other.
const char* ImageKindOf(std::span<const uint8_t> file);

}  // namespace korvath
