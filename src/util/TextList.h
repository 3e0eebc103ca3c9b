// Text files of lines: written as UTF-8 with a byte-order mark and CR LF line
// ends (TextFileWriter), read back from UTF-8, UTF-16 or ANSI code page files
// into a list of lines (TextList).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/ByteBuffer.h"

namespace korvath {

class TextList {
 public:
  int32_t Count() const { return static_cast<int32_t>(lines_.size()); }
  // Line index; fails with "List index out of bounds (<index>)" when there is none.
  const std::string& Get(int32_t index) const;
  void Add(std::string line);

  // A maxLines that takes every line.
  static constexpr size_t kAllLines = SIZE_MAX;

  // Replaces the lines with the first maxLines lines of a text file's bytes.
  // The encoding comes from a byte-order mark: EF BB BF strict UTF-8, FF FE
  // UTF-16LE, FE FF UTF-16BE. Without one the bytes are UTF-8 when they are
  // well formed, else the system's ANSI code page (Windows-1252 where there is
  // none). Ill-formed UTF-8 after its mark, an unpaired surrogate or an odd
  // byte count in UTF-16 fail with kNoMappingMessage (Text.h), wherever in the
  // file they are; but only the part that holds the lines asked for is decoded
  // and kept, so a file of a few lines and millions of line ends costs no more
  // than its bytes. Lines end at CR LF, a lone CR or a lone LF; a break at the
  // very end adds no empty line, and U+0000 ends the text.
  void LoadFromBytes(std::span<const uint8_t> bytes, size_t maxLines = kAllLines);

  // After LoadFromBytes: the number of lines of the whole text up to and
  // including the last one that is not empty, the lines past maxLines counted
  // too (without being decoded or kept). Empty lines at the end do not count.
  size_t LinesThroughLastText() const { return linesThroughLastText_; }

 private:
  std::vector<std::string> lines_;
  size_t linesThroughLastText_ = 0;
};

// Writes a text file line by line, each line in as many parts as it comes:
// EF BB BF, then every line followed by CR LF.
class TextFileWriter {
 public:
  // sizeHint: the bytes the lines are expected to take, reserved at once.
  explicit TextFileWriter(size_t sizeHint = 0);
  void Write(std::span<const uint8_t> part) { bytes_.insert(bytes_.end(), part.begin(), part.end()); }
  void Write(std::string_view part) { bytes_.insert(bytes_.end(), part.begin(), part.end()); }
  void EndLine() { Write("\r\n"); }
  ByteBuffer Finish() && { return std::move(bytes_); }

 private:
  ByteBuffer bytes_;
};

}  // namespace korvath
