#include "util/FileComparison.h"

#include <algorithm>
#include <cstring>

namespace korvath {

namespace {
// The file is read this much at a time, whatever the size of the writes.
constexpr size_t kPiece = size_t{1} << 20;
}  // namespace

void FileComparison::Write(std::span<const uint8_t> bytes) {
  if (differs_) return;
  if (bytes.size() > left_) {
    differs_ = true;
    return;
  }
  while (!bytes.empty()) {
    if (at_ == piece_.size()) {
      piece_.resize(static_cast<size_t>(std::min<uint64_t>(kPiece, left_)));
      size_t filled = 0;
      while (filled < piece_.size()) {
        const size_t n = file_.Read(piece_.data() + filled, piece_.size() - filled);
        if (n == 0) break;
        filled += n;
      }
      // A file that became shorter than it was found differs.
      if (filled < piece_.size()) {
        differs_ = true;
        return;
      }
      at_ = 0;
    }
    const size_t n = std::min(bytes.size(), piece_.size() - at_);
    if (std::memcmp(piece_.data() + at_, bytes.data(), n) != 0) {
      differs_ = true;
      return;
    }
    at_ += n;
    left_ -= n;
    bytes = bytes.subspan(n);
  }
}

}  // namespace korvath
