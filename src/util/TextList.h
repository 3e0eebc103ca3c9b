// Text files of lines: written as UTF-8 with a byte-order mark and CR LF line
// ends to a byte sink (TextFileWriter), read back from UTF-8, UTF-16 or ANSI
// code page files and handed out line by line (TextList).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "util/ByteSink.h"

namespace korvath {

// The lines of a text file, read in order. The text is decoded once and kept
// as one string; a line is a view into it, so a file of millions of short
// lines costs its bytes and no more.
class TextList {
 public:
  // The lines kept by the last LoadFromBytes.
  int32_t Count() const { return count_; }
  // The next line, the first after a load; the view lasts until the next
  // load. Past the last line it fails with "List index out of bounds (<index>)".
  std::string_view NextLine();

  // A maxLines that takes every line.
  static constexpr size_t kAllLines = SIZE_MAX;

  // Replaces the lines with the first maxLines lines of a text file's bytes.
  // The encoding comes from a byte-order mark: EF BB BF strict UTF-8, FF FE
  // UTF-16LE, FE FF UTF-16BE. Without one the bytes are UTF-8 when they are
  // well formed, else the system's ANSI code page (Windows-1252 where there is
  // none). Ill-formed UTF-8 after its mark, an unpaired surrogate or an odd
  // byte count in UTF-16 fail with kNoMappingMessage (Text.h), wherever in the
  // file they are, and leave the lines as they were; but only the part that
  // holds the lines asked for is decoded and kept, so a file of a few lines
  // and millions of line ends costs no more than its bytes. Lines end at CR
  // LF, a lone CR or a lone LF; a break at the very end adds no empty line,
  // and U+0000 ends the text.
  void LoadFromBytes(std::span<const uint8_t> bytes, size_t maxLines = kAllLines);

  // After LoadFromBytes: the number of lines of the whole text up to and
  // including the last one that is not empty, the lines past maxLines counted
  // too (without being decoded or kept). Empty lines at the end do not count.
  size_t LinesThroughLastText() const { return linesThroughLastText_; }

 private:
  std::string text_;  // the lines kept, decoded, with their breaks
  size_t next_ = 0;   // where the next line starts in text_
  int32_t count_ = 0;
  int32_t read_ = 0;  // lines handed out since the load
  size_t linesThroughLastText_ = 0;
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
