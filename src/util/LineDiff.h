// Two lists of lines aligned as a line diff aligns them: the lines they share,
// in order and as many as can be, and the stretches between those where they
// differ. Lines are compared by a hash of their text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace korvath {

// A 64-bit hash of a line's text, fed in parts; the parts of a line give the
// same hash as the line in one piece.
class LineHash {
 public:
  void Add(std::string_view part) {
    for (const char c : part) value_ = (value_ ^ static_cast<uint8_t>(c)) * 0x100000001B3u;  // FNV-1a
  }
  uint64_t Value() const { return value_; }

 private:
  uint64_t value_ = 0xCBF29CE484222325u;
};

// Where the two lists differ: lines [aFrom, aTo) of the first stand where
// lines [bFrom, bTo) of the second stood. Every line outside the stretches is
// equal to its partner, and one side of a stretch may be empty.
struct DiffStretch {
  size_t aFrom, aTo, bFrom, bTo;
};

// The stretches in order, found by Myers' O(ND) difference algorithm in
// linear space, after the common start and end are set aside. The work is
// about (lines of both) x (lines that differ); when it would take more than
// maxSteps comparisons, nothing is returned.
std::optional<std::vector<DiffStretch>> DiffLines(std::span<const uint64_t> a, std::span<const uint64_t> b,
                                                  uint64_t maxSteps);

}  // namespace korvath
