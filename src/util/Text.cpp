/*
 * Checks outside bytes for well-formed UTF-8 before they become program text, and derives cleaned
 * or readable strings, with no state kept between calls. DecodeUtf8 leaves the checking to
 * IsWellFormedUtf8 and throws when it refuses. EscapeControl walks its input with SequenceLength,
 * which applies the same byte ranges but returns a length, so ill-formed input gets through
 * without an error. A change to the accepted ranges belongs in both.
 */
#include "util/Text.h"

#include <cstring>

#include "util/Error.h"

namespace korvath {

bool IsWellFormedUtf8(std::span<const uint8_t> bytes) {
  const uint8_t* s = bytes.data();
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    // Plain ASCII, the bulk of most text, eight bytes at a time.
    for (uint64_t word; n - i >= 8; i += 8) {
      std::memcpy(&word, s + i, 8);
      // A set top bit marks a non-ASCII byte somewhere in the word; i stays at the word's start,
      // and the code below steps through its bytes.
      if (word & 0x8080808080808080u) break;
    }
    if (i == n) break;
    const uint8_t c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;  // overlong
      if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;  // overlong
      if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    // Must precede the reads of s[i + 1] and beyond; i < n here, so the subtraction cannot wrap.
    if (n - i < len) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (size_t k = 2; k < len; ++k)
      if ((s[i + k] & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

std::string DecodeUtf8(std::span<const uint8_t> bytes) {
  if (!IsWellFormedUtf8(bytes)) throw Error(kNoMappingMessage);
  return std::string(bytes.begin(), bytes.end());
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  // Bytes of multi-byte sequences are 0x80 or more, so they never match and the UTF-8 stays
  // intact.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string TrimControl(std::string_view text) {
  // The casts matter where char is signed: bytes from 0x80 up would be negative and get trimmed.
  size_t b = 0, e = text.size();
  while (b < e && static_cast<uint8_t>(text[b]) <= 32) ++b;
  while (e > b && static_cast<uint8_t>(text[e - 1]) <= 32) --e;
  return std::string(text.substr(b, e - b));
}

namespace {

// The length of the well-formed UTF-8 sequence that starts at text[i]; 0
// when none does there.
size_t SequenceLength(std::string_view text, size_t i) {
  // Past the end this gives 0, which fails every continuation range, so a sequence cut short
  // yields 0.
  const auto at = [&](size_t k) { return i + k < text.size() ? static_cast<uint8_t>(text[i + k]) : uint8_t{0}; };
  const auto within = [](uint8_t c, uint8_t low, uint8_t high) { return c >= low && c <= high; };
  const uint8_t c = at(0);
  if (c < 0x80) return 1;
  if (within(c, 0xC2, 0xDF)) return within(at(1), 0x80, 0xBF) ? 2 : 0;
  if (within(c, 0xE0, 0xEF)) {
    const uint8_t low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
    return within(at(1), low, high) && within(at(2), 0x80, 0xBF) ? 3 : 0;
  }
  if (within(c, 0xF0, 0xF4)) {
    const uint8_t low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
    return within(at(1), low, high) && within(at(2), 0x80, 0xBF) && within(at(3), 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

}  // namespace

std::string EscapeControl(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<uint8_t>(text[i]);
    const size_t length = SequenceLength(text, i);
    if (c < 0x20 || c == 0x7F || (length == 0 && c >= 0x80 && c <= 0x9F)) {
      // A C0 control, DEL, or a raw byte that an 8-bit terminal takes for a
      // C1 control (0x9B starts a control sequence).
      out += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
      ++i;
    } else if (length == 2 && c == 0xC2 && static_cast<uint8_t>(text[i + 1]) <= 0x9F) {
      const auto code = static_cast<uint8_t>(text[i + 1]);  // U+0080 to U+009F
      out += {'\\', 'u', '0', '0', kHex[code >> 4], kHex[code & 15]};
      i += 2;
    } else {
      // An ill-formed byte is copied alone and the next one examined afresh: a cut-off E2 82 keeps
      // E2 and turns 82 into \x82.
      const size_t taken = length == 0 ? 1 : length;
      out.append(text.substr(i, taken));
      i += taken;
    }
  }
  return out;
}

std::string SizeText(uint64_t bytes) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  // Zero is also divisible by kMiB; the first test keeps it as "0 bytes".
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace korvath
