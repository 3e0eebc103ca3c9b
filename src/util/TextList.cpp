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

constexpr size_t Utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Writes a character as UTF-8 from p on; gives where it ends.
uint8_t* PutUtf8(uint8_t* p, char32_t c) {
  if (c < 0x80) {
    *p++ = static_cast<uint8_t>(c);
  } else if (c < 0x800) {
    *p++ = static_cast<uint8_t>(0xC0 | c >> 6);
    *p++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *p++ = static_cast<uint8_t>(0xE0 | c >> 12);
    *p++ = static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F));
    *p++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
  } else {
    *p++ = static_cast<uint8_t>(0xF0 | c >> 18);
    *p++ = static_cast<uint8_t>(0x80 | (c >> 12 & 0x3F));
    *p++ = static_cast<uint8_t>(0x80 | (c >> 6 & 0x3F));
    *p++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
  }
  return p;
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

constexpr char32_t FromWindows1252(uint8_t c) { return c >= 0x80 && c <= 0x9F ? kCp1252High[c - 0x80] : c; }

// The length in UTF-8 of each byte taken as Windows-1252.
constexpr std::array<uint8_t, 256> kCp1252Utf8Length = [] {
  std::array<uint8_t, 256> lengths{};
  for (size_t c = 0; c < lengths.size(); ++c)
    lengths[c] = static_cast<uint8_t>(Utf8Length(FromWindows1252(static_cast<uint8_t>(c))));
  return lengths;
}();
#endif

char32_t Utf16Unit(const uint8_t* s, size_t i, bool bigEndian) {
  return bigEndian ? char32_t(s[i] << 8 | s[i + 1]) : char32_t(s[i] | s[i + 1] << 8);
}

bool IsSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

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

bool StartsWith(const uint8_t* s, size_t n, std::span<const uint8_t> prefix) {
  return n >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s);
}

// A text file's bytes after its byte-order mark, in a known encoding. CR, LF
// and U+0000 are single units in every encoding here, and never part of
// another character, so lines are found without decoding.
struct TextBody {
  const uint8_t* data;
  size_t size;
  TextEncoding encoding;
  bool Wide() const { return encoding == TextEncoding::Utf16Le || encoding == TextEncoding::Utf16Be; }
  char32_t Unit(size_t i) const {
    return Wide() ? Utf16Unit(data, i, encoding == TextEncoding::Utf16Be) : char32_t{data[i]};
  }
};

// The encoding from the byte-order mark, the whole text checked: a file that
// cannot be decoded fails, wherever in it the fault lies.
TextBody ReadTextBody(const uint8_t* s, size_t n) {
  if (StartsWith(s, n, kUtf8Bom)) {
    if (!IsWellFormedUtf8({s + 3, n - 3})) throw Error(kNoMappingMessage);
    return {s + 3, n - 3, TextEncoding::Utf8};
  }
  for (const bool bigEndian : {false, true}) {
    if (StartsWith(s, n, bigEndian ? std::span<const uint8_t>(kUtf16BeBom) : std::span<const uint8_t>(kUtf16LeBom))) {
      CheckUtf16(s + 2, n - 2, bigEndian);
      return {s + 2, n - 2, bigEndian ? TextEncoding::Utf16Be : TextEncoding::Utf16Le};
    }
  }
  return {s, n, IsWellFormedUtf8({s, n}) ? TextEncoding::Utf8 : TextEncoding::Ansi};
}

// Where the text ends: at its first U+0000, or at the end of the body.
size_t TextEnd(const TextBody& body) {
  if (!body.Wide()) {
    const void* nul = body.size > 0 ? std::memchr(body.data, 0, body.size) : nullptr;
    return nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - body.data) : body.size;
  }
  for (size_t i = 0; i + 2 <= body.size; i += 2)
    if (body.data[i] == 0 && body.data[i + 1] == 0) return i;
  return body.size;
}

// Where the first CR or LF at or after `from` is; the size when there is
// none. Bytes are looked at eight at a time: a word holds one when one of
// its bytes, xor'ed with it, is zero.
size_t NextBreak(const TextBody& body, size_t from) {
  if (body.Wide()) {
    for (size_t i = from; i < body.size; i += 2)
      if (const char32_t c = body.Unit(i); c == '\r' || c == '\n') return i;
    return body.size;
  }
  constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  const auto hasZeroByte = [](uint64_t w) { return (w - kOnes) & ~w & kHighs; };
  for (uint64_t word; body.size - from >= 8; from += 8) {
    std::memcpy(&word, body.data + from, 8);
    if (hasZeroByte(word ^ ('\n' * kOnes)) | hasZeroByte(word ^ ('\r' * kOnes))) break;
  }
  while (from < body.size && body.data[from] != '\n' && body.data[from] != '\r') ++from;
  return from;
}

// The line that starts at `from`: where it ends, and where the next one
// starts, past its break (a CR LF is one break).
struct LineBounds {
  size_t end, next;
};

LineBounds LineAt(const TextBody& body, size_t from) {
  const size_t end = NextBreak(body, from);
  if (end == body.size) return {end, end};
  const size_t unit = body.Wide() ? 2 : 1;
  const bool crLf = body.Unit(end) == '\r' && end + 2 * unit <= body.size && body.Unit(end + unit) == '\n';
  return {end, end + (crLf ? 2 : 1) * unit};
}

// The lines of the body from byte `from` on, which starts a line, up to and
// including the last that is not empty.
size_t CountLinesThroughText(const TextBody& body, size_t from) {
  size_t lines = 0, throughText = 0;
  for (size_t pos = from; pos < body.size;) {
    const LineBounds line = LineAt(body, pos);
    ++lines;
    if (line.end != pos) throughText = lines;
    pos = line.next;
  }
  return throughText;
}

// The length in UTF-8 of the characters from byte `from` to byte `to`.
uint64_t Utf8SizeOf(const TextBody& body, size_t from, size_t to) {
  uint64_t size = 0;
  if (body.encoding == TextEncoding::Utf8) {
    size = to - from;
  } else if (body.Wide()) {
    // A surrogate pair is four bytes, two for each of its units.
    for (size_t i = from; i < to; i += 2) {
      const char32_t c = body.Unit(i);
      size += c < 0x80 ? 1 : c < 0x800 || IsSurrogate(c) ? 2 : 3;
    }
  } else {
#ifdef _WIN32
    size = platform::DecodeAnsi(body.data + from, to - from).size();
#else
    for (size_t i = from; i < to; ++i) size += kCp1252Utf8Length[body.data[i]];
#endif
  }
  return size;
}

// Decodes the characters from byte `from` to byte `to` at the end of out,
// which grows once, by their length in UTF-8.
void AppendDecoded(const TextBody& body, size_t from, size_t to, ByteBuffer& out) {
  const uint8_t* s = body.data;
  if (body.encoding == TextEncoding::Utf8) {
    Append(out, {s + from, to - from});
    return;
  }
#ifdef _WIN32
  if (!body.Wide()) {
    const std::string text = platform::DecodeAnsi(s + from, to - from);
    Append(out, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    return;
  }
#endif
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(Utf8SizeOf(body, from, to)));
  uint8_t* p = out.data() + at;
  if (body.Wide()) {
    const bool bigEndian = body.encoding == TextEncoding::Utf16Be;
    for (size_t i = from; i < to; i += 2) {
      char32_t c = Utf16Unit(s, i, bigEndian);
      // A checked body: a high surrogate is followed by a low one.
      if (c >= 0xD800 && c <= 0xDBFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (Utf16Unit(s, i + 2, bigEndian) - 0xDC00);
        i += 2;
      }
      p = PutUtf8(p, c);
    }
    return;
  }
#ifndef _WIN32
  for (size_t i = from; i < to; ++i) p = PutUtf8(p, FromWindows1252(s[i]));
#endif
}

}  // namespace

std::pair<size_t, size_t> TextList::TakeLine() {
  if (read_ >= count_) throw Error("List index out of bounds (" + std::to_string(read_) + ")");
  const size_t from = next_;
  const LineBounds line = LineAt({data_, size_, encoding_}, from);
  next_ = line.next;
  ++read_;
  return {from, line.end};
}

std::string_view TextList::NextLine() {
  const auto [from, end] = TakeLine();
  if (encoding_ == TextEncoding::Utf8) return {reinterpret_cast<const char*>(data_) + from, end - from};
  line_.clear();
  AppendDecoded({data_, size_, encoding_}, from, end, line_);
  return {reinterpret_cast<const char*>(line_.data()), line_.size()};
}

void TextList::AppendNextLine(ByteBuffer& out) {
  const auto [from, end] = TakeLine();
  AppendDecoded({data_, size_, encoding_}, from, end, out);
}

void TextList::LoadFromBytes(std::span<const uint8_t> bytes, size_t maxLines) {
  TextBody body = ReadTextBody(bytes.data(), bytes.size());
  body.size = TextEnd(body);

  // The lines kept are counted here and cut out one by one as they are read,
  // both with LineAt. Indexes and counts are signed 32-bit.
  size_t kept = 0, count = 0, throughText = 0;
  while (kept < body.size && count < maxLines) {
    if (count == static_cast<size_t>(std::numeric_limits<int32_t>::max())) throw Error("Text list too long");
    const LineBounds line = LineAt(body, kept);
    ++count;
    if (line.end != kept) throughText = count;
    kept = line.next;
  }
  // The lines past those kept: counted, not decoded. When fewer were there,
  // the lines kept are the whole text and nothing follows them.
  if (count == maxLines) {
    if (const size_t more = CountLinesThroughText(body, kept)) throughText = count + more;
  }

  data_ = body.data;
  size_ = kept;
  encoding_ = body.encoding;
  next_ = 0;
  count_ = static_cast<int32_t>(count);
  read_ = 0;
  linesThroughLastText_ = throughText;
  ByteBuffer().swap(line_);
}

uint64_t TextList::Utf8Size() const {
  const TextBody body{data_, size_, encoding_};
  uint64_t size = 0;
  for (size_t pos = 0; pos < size_;) {
    const LineBounds line = LineAt(body, pos);
    size += Utf8SizeOf(body, pos, line.end);
    pos = line.next;
  }
  return size;
}

uint64_t TextList::Occurrences(std::string_view ascii) const {
  if (ascii.empty()) return 0;
  uint64_t count = 0;
  const TextBody body{data_, size_, encoding_};
  if (!body.Wide()) {
    // ASCII bytes are ASCII characters in UTF-8 and in the ANSI code pages.
    const std::string_view text(reinterpret_cast<const char*>(data_), size_);
    for (size_t at = text.find(ascii); at != std::string_view::npos; at = text.find(ascii, at + ascii.size())) ++count;
    return count;
  }
  const size_t width = 2 * ascii.size();
  for (size_t i = 0; i + width <= size_; i += 2) {
    size_t k = 0;
    while (k < ascii.size() && body.Unit(i + 2 * k) == static_cast<uint8_t>(ascii[k])) ++k;
    if (k == ascii.size()) {
      ++count;
      i += width - 2;
    }
  }
  return count;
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
