#include "util/TextList.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <span>

#include "util/Error.h"
#include "util/Process.h"
#include "util/Text.h"

namespace korvath {

namespace {

// Byte-order marks.
constexpr uint8_t kUtf8Bom[] = {0xEF, 0xBB, 0xBF};
constexpr uint8_t kUtf16LeBom[] = {0xFF, 0xFE};
constexpr uint8_t kUtf16BeBom[] = {0xFE, 0xFF};

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

#ifndef _WIN32
// Without the system's ANSI code page, text that is not UTF-8 is taken as
// Windows-1252. Its bytes 0x80 to 0x9F: the five that the code page leaves
// unassigned (81, 8D, 8F, 90, 9D) stand for the control characters of the
// same value; every other byte is the Latin-1 character of that value.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

std::string DecodeWindows1252(const uint8_t* s, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = s[i];
    AppendUtf8(out, c >= 0x80 && c <= 0x9F ? kCp1252High[c - 0x80] : char32_t{c});
  }
  return out;
}
#endif

char32_t Utf16Unit(const uint8_t* s, size_t i, bool bigEndian) {
  return bigEndian ? char32_t(s[i] << 8 | s[i + 1]) : char32_t(s[i] | s[i + 1] << 8);
}

// Fails with kNoMappingMessage on an odd byte count and on a surrogate that
// is not part of a high-low pair: neither stands for any character.
void CheckUtf16(const uint8_t* s, size_t n, bool bigEndian) {
  if (n % 2 != 0) throw Error(kNoMappingMessage);
  for (size_t i = 0; i < n; i += 2) {
    const char32_t c = Utf16Unit(s, i, bigEndian);
    if (c >= 0xDC00 && c <= 0xDFFF) throw Error(kNoMappingMessage);
    if (c >= 0xD800 && c <= 0xDBFF) {
      const char32_t low = i + 2 < n ? Utf16Unit(s, i + 2, bigEndian) : 0;
      if (low < 0xDC00 || low > 0xDFFF) throw Error(kNoMappingMessage);
      i += 2;
    }
  }
}

// UTF-16 that CheckUtf16 has passed, as UTF-8.
std::string DecodeUtf16(const uint8_t* s, size_t n, bool bigEndian) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; i += 2) {
    char32_t c = Utf16Unit(s, i, bigEndian);
    if (c >= 0xD800 && c <= 0xDBFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (Utf16Unit(s, i + 2, bigEndian) - 0xDC00);
      i += 2;
    }
    AppendUtf8(out, c);
  }
  return out;
}

bool StartsWith(const uint8_t* s, size_t n, std::span<const uint8_t> prefix) {
  return n >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s);
}

enum class Encoding { Utf8, Utf16Le, Utf16Be, Ansi };

// A text file's bytes after its byte-order mark, in a known encoding.
struct TextBody {
  const uint8_t* data;
  size_t size;
  Encoding encoding;
  size_t UnitSize() const { return encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be ? 2 : 1; }
  char32_t Unit(size_t i) const {
    return UnitSize() == 2 ? Utf16Unit(data, i, encoding == Encoding::Utf16Be) : char32_t{data[i]};
  }
};

// The encoding from the byte-order mark, the whole text checked: a file that
// cannot be decoded fails, wherever in it the fault lies.
TextBody ReadTextBody(const uint8_t* s, size_t n) {
  if (StartsWith(s, n, kUtf8Bom)) {
    if (!IsWellFormedUtf8({s + 3, n - 3})) throw Error(kNoMappingMessage);
    return {s + 3, n - 3, Encoding::Utf8};
  }
  for (const bool bigEndian : {false, true}) {
    if (StartsWith(s, n, bigEndian ? std::span<const uint8_t>(kUtf16BeBom) : std::span<const uint8_t>(kUtf16LeBom))) {
      CheckUtf16(s + 2, n - 2, bigEndian);
      return {s + 2, n - 2, bigEndian ? Encoding::Utf16Be : Encoding::Utf16Le};
    }
  }
  return {s, n, IsWellFormedUtf8({s, n}) ? Encoding::Utf8 : Encoding::Ansi};
}

// The length in bytes of the part of the body that holds its first maxLines
// lines: up to and including the break that ends the last of them (both
// units of a CR LF), or up to a U+0000 or the end when there are fewer. CR,
// LF and U+0000 are single units in every encoding here, and never part of
// another character.
size_t LinesPrefix(const TextBody& body, size_t maxLines) {
  if (maxLines == 0) return 0;
  const size_t unit = body.UnitSize();
  size_t lines = 0;
  for (size_t i = 0; i + unit <= body.size; i += unit) {
    const char32_t c = body.Unit(i);
    if (c == 0) return i;
    if (c != '\r' && c != '\n') continue;
    if (c == '\r' && i + 2 * unit <= body.size && body.Unit(i + unit) == '\n') i += unit;
    if (++lines == maxLines) return i + unit;
  }
  return body.size;
}

// The lines of the body from byte `from` on, which starts a line, up to and
// including the last that is not empty; read unit by unit, nothing decoded.
size_t CountLinesThroughText(const TextBody& body, size_t from) {
  const size_t unit = body.UnitSize();
  size_t lines = 0, throughText = 0;
  bool inText = false;  // the current line holds a character
  for (size_t i = from; i + unit <= body.size; i += unit) {
    const char32_t c = body.Unit(i);
    if (c == 0) break;
    if (c != '\r' && c != '\n') {
      inText = true;
      continue;
    }
    if (c == '\r' && i + 2 * unit <= body.size && body.Unit(i + unit) == '\n') i += unit;
    ++lines;
    if (inText) throughText = lines;
    inText = false;
  }
  return inText ? lines + 1 : throughText;
}

std::string DecodeText(const uint8_t* s, size_t n, Encoding encoding) {
  switch (encoding) {
    case Encoding::Utf8:
      return std::string(reinterpret_cast<const char*>(s), n);
    case Encoding::Utf16Le:
    case Encoding::Utf16Be:
      return DecodeUtf16(s, n, encoding == Encoding::Utf16Be);
    case Encoding::Ansi:
      break;
  }
#ifdef _WIN32
  return platform::DecodeAnsi(s, n);
#else
  return DecodeWindows1252(s, n);
#endif
}

// The line of the decoded text that starts at `from`: where it ends, and
// where the next one starts, past its break (a CR LF is one break).
struct LineBounds {
  size_t end, next;
};

LineBounds LineAt(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    return {i, i + (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1)};
  }
  return {text.size(), text.size()};
}

}  // namespace

std::string_view TextList::NextLine() {
  if (read_ >= count_) throw Error("List index out of bounds (" + std::to_string(read_) + ")");
  const LineBounds line = LineAt(text_, next_);
  const std::string_view result = std::string_view(text_).substr(next_, line.end - next_);
  next_ = line.next;
  ++read_;
  return result;
}

void TextList::LoadFromBytes(std::span<const uint8_t> bytes, size_t maxLines) {
  // Only the part that holds the lines asked for is decoded and kept.
  const TextBody body = ReadTextBody(bytes.data(), bytes.size());
  const size_t prefix = LinesPrefix(body, maxLines);
  std::string text = DecodeText(body.data, prefix, body.encoding);
  if (const size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);

  // The lines are counted here and cut out one by one by NextLine, both with
  // LineAt. Indexes and counts are signed 32-bit.
  int32_t count = 0;
  size_t throughText = 0;
  for (size_t pos = 0; pos < text.size() && static_cast<size_t>(count) < maxLines;) {
    if (count == std::numeric_limits<int32_t>::max()) throw Error("Text list too long");
    const LineBounds line = LineAt(text, pos);
    ++count;
    if (line.end != pos) throughText = static_cast<size_t>(count);
    pos = line.next;
  }
  // The lines past those kept: counted, not decoded. When fewer were there,
  // the prefix is the whole text and nothing follows it.
  if (static_cast<size_t>(count) == maxLines) {
    if (const size_t more = CountLinesThroughText(body, prefix)) throughText = static_cast<size_t>(count) + more;
  }

  text_ = std::move(text);
  next_ = 0;
  count_ = count;
  read_ = 0;
  linesThroughLastText_ = throughText;
}

bool IsUtf16WithoutMark(std::span<const uint8_t> bytes) {
  const uint8_t* s = bytes.data();
  const size_t n = bytes.size();
  if (StartsWith(s, n, kUtf8Bom) || StartsWith(s, n, kUtf16LeBom) || StartsWith(s, n, kUtf16BeBom)) return false;
  // The first units are enough to tell.
  const size_t units = std::min<size_t>(n, 4096) / 2;
  size_t zeros[2] = {0, 0};  // at even and at odd offsets
  for (size_t i = 0; i < 2 * units; ++i) zeros[i % 2] += s[i] == 0 ? 1 : 0;
  const size_t most = std::max(zeros[0], zeros[1]), least = std::min(zeros[0], zeros[1]);
  // Two zeros at least: a single one may end a UTF-8 text.
  return most >= 2 && most * 4 >= units && least * 8 <= most;
}

TextFileWriter::TextFileWriter(ByteSink& out) : out_(out) {
  Write({reinterpret_cast<const char*>(kUtf8Bom), sizeof kUtf8Bom});
}

}  // namespace korvath
