// Text files of lines: written as UTF-8 with a byte-order mark and CR LF line
// ends to a byte sink (TextFileWriter), read back from UTF-8, UTF-16 or ANSI
// code page files and handed out line by line (TextList).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "util/ByteBuffer.h"
#include "util/ByteSink.h"

namespace korvath {

// The encodings a text file is read in.
enum class TextEncoding : uint8_t { Utf8, Utf16Le, Utf16Be, Ansi };

// The lines of a text file, read in order. The list reads the file's bytes
// where they are and decodes a line only when it is read, straight to where
// it is asked for: a file of millions of short lines, or of one line as long
// as the file, costs no copy of its own.
class TextList {
 public:
  // The lines kept by the last LoadFromBytes.
  int32_t Count() const { return count_; }
  // The next line, the first after a load. The view lasts until the next
  // line is read or the next load. Past the last line it fails with "List
  // index out of bounds (<index>)".
  std::string_view NextLine();
  // The next line, as NextLine gives it, decoded at the end of `out`; no
  // other copy of it is made. Fails as NextLine does.
  void AppendNextLine(ByteBuffer& out);

  // A maxLines that takes every line.
  static constexpr size_t kAllLines = SIZE_MAX;

  // Takes the first maxLines lines of a text file's bytes, which must stay
  // where they are while the lines are read (so a buffer that is about to go
  // is refused when the program is built).
  // The encoding comes from a byte-order mark: EF BB BF strict UTF-8, FF FE
  // UTF-16LE, FE FF UTF-16BE. Without one the bytes are UTF-8 when they are
  // well formed, else the system's ANSI code page (Windows-1252 where there is
  // none). Ill-formed UTF-8 after its mark, an unpaired surrogate or an odd
  // byte count in UTF-16 fail with kNoMappingMessage (Text.h), wherever in the
  // file they are, and leave the lines as they were. Lines end at CR LF, a
  // lone CR or a lone LF; a break at the very end adds no empty line, and
  // U+0000 ends the text.
  void LoadFromBytes(std::span<const uint8_t> bytes, size_t maxLines = kAllLines);
  template <std::ranges::contiguous_range Bytes>
    requires(!std::ranges::borrowed_range<Bytes>)
  void LoadFromBytes(Bytes&&, size_t = kAllLines) = delete;

  // After LoadFromBytes: the number of lines of the whole text up to and
  // including the last one that is not empty, the lines past maxLines counted
  // too (without being decoded or kept). Empty lines at the end do not count.
  size_t LinesThroughLastText() const { return linesThroughLastText_; }

  // What the lines kept come to, counted without decoding them: the bytes of
  // all of them in UTF-8, their breaks left out, and how often a string of
  // ASCII characters without a line break occurs in them.
  uint64_t Utf8Size() const;
  uint64_t Occurrences(std::string_view ascii) const;

 private:
  // The next line as it is stored: where it starts and ends in data_.
  std::pair<size_t, size_t> TakeLine();

  const uint8_t* data_ = nullptr;  // the lines kept, undecoded, with their breaks
  size_t size_ = 0;
  TextEncoding encoding_ = TextEncoding::Utf8;
  size_t next_ = 0;  // where the next line starts in data_
  int32_t count_ = 0;
  int32_t read_ = 0;  // lines handed out since the load
  size_t linesThroughLastText_ = 0;
  ByteBuffer line_;  // NextLine's line, when it had to be decoded
};

// Whether a file without a byte-order mark looks like UTF-16: in its first
// bytes, zero bytes fill a quarter or more of one side of the two-byte units
// (the high bytes of Latin text) and seldom the other. LoadFromBytes would
// take it for UTF-8 or ANSI text that ends at its first zero byte.
bool IsUtf16WithoutMark(std::span<const uint8_t> bytes);

// Writes a text file line by line to a sink, each line in as many parts as it
// comes: EF BB BF, then every line followed by CR LF. A sink that pays for
// each write (a file) is best a GatheringSink.
class TextFileWriter {
 public:
  explicit TextFileWriter(ByteSink& out);
  void Write(std::string_view part) { out_.Write(part); }
  void EndLine() { Write("\r\n"); }

 private:
  ByteSink& out_;
};

}  // namespace korvath
