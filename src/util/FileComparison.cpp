#include "util/FileComparison.h"

#include <algorithm>

namespace korvath {

namespace {
constexpr size_t kPiece = size_t{1} << 20;
}

void FileComparison::Write(std::span<const uint8_t> bytes) {
  if (differs_) return;
  if (bytes.size() > left_) {
    differs_ = true;
    return;
  }
  while (!bytes.empty()) {
    piece_.resize(std::min(bytes.size(), kPiece));
    size_t filled = 0;
    while (filled < piece_.size()) {
      const size_t n = file_.Read(piece_.data() + filled, piece_.size() - filled);
      if (n == 0) break;
      filled += n;
    }
    // A file that became shorter than it was found differs.
    if (filled < piece_.size() || !std::ranges::equal(piece_, bytes.first(piece_.size()))) {
      differs_ = true;
      return;
    }
    left_ -= piece_.size();
    bytes = bytes.subspan(piece_.size());
  }
}

}  // namespace korvath
