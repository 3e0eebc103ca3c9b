// Text of the program: std::string holding well-formed UTF-8. Strict decoding
// of outside bytes, and the few text functions the program uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korvath {

inline constexpr const char* kNoMappingMessage =
    "No mapping for the Unicode character exists in the target multi-byte code page";

// True when the bytes are well-formed UTF-8 (RFC 3629: no stray continuation
// bytes, no overlong forms, no surrogates, nothing above U+10FFFF, nothing cut short).
bool IsWellFormedUtf8(std::span<const uint8_t> bytes);
// The bytes as text; fails with kNoMappingMessage unless they are well formed.
std::string DecodeUtf8(std::span<const uint8_t> bytes);

// Only the letters A to Z change.
std::string LowerAscii(std::string_view text);
// Removes characters with codes up to 32 from both ends.
std::string TrimControl(std::string_view text);
// The text with every control character (U+0000 to U+001F, U+007F, and
// U+0080 to U+009F) written as \xHH or \u00HH, and so every byte 0x80 to
// 0x9F that is no part of well-formed UTF-8 (a C1 control to an 8-bit
// terminal), so that a name cannot move the cursor, set a terminal's title
// or break a line; other text is unchanged.
std::string EscapeControl(std::string_view text);
// A size as people read it: "512 MiB" for whole mebibytes, else "1000 bytes".
std::string SizeText(uint64_t bytes);

}  // namespace korvath
