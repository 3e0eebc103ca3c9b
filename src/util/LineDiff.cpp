#include "util/LineDiff.h"

#include <algorithm>

namespace korvath {

namespace {

class Aligner {
 public:
  Aligner(std::span<const uint64_t> a, std::span<const uint64_t> b, uint64_t maxSteps)
      : a_(a), b_(b), stepsLeft_(maxSteps) {
    // The furthest paths are kept for at most this many edits from either end:
    // more would take more steps than allowed anyway, and the arrays stay
    // small however long the lists are.
    const uint64_t lines = std::max<uint64_t>(a.size() + b.size(), 1);
    maxHalfEdits_ = static_cast<int64_t>(std::min<uint64_t>(maxSteps / lines + 1, (lines + 1) / 2));
  }

  bool Run() {
    if (!Compare(0, a_.size(), 0, b_.size())) return false;
    if (nextA_ != a_.size() || nextB_ != b_.size()) stretches_.push_back({nextA_, a_.size(), nextB_, b_.size()});
    return true;
  }
  std::vector<DiffStretch> Take() { return std::move(stretches_); }

 private:
  bool Spend(uint64_t steps) {
    if (steps > stepsLeft_) return false;
    stepsLeft_ -= steps;
    return true;
  }

  // `count` equal lines from a[x] and b[y] on; what lies between them and the
  // last equal lines is a stretch.
  void Equal(size_t x, size_t y, size_t count) {
    if (count == 0) return;
    if (x != nextA_ || y != nextB_) stretches_.push_back({nextA_, x, nextB_, y});
    nextA_ = x + count;
    nextB_ = y + count;
  }

  // Aligns a[a0, a1) with b[b0, b1), handing the equal lines to Equal in order.
  bool Compare(size_t a0, size_t a1, size_t b0, size_t b1) {
    size_t prefix = 0;
    while (a0 + prefix < a1 && b0 + prefix < b1 && a_[a0 + prefix] == b_[b0 + prefix]) ++prefix;
    Equal(a0, b0, prefix);
    a0 += prefix;
    b0 += prefix;
    size_t suffix = 0;
    while (a1 - suffix > a0 && b1 - suffix > b0 && a_[a1 - suffix - 1] == b_[b1 - suffix - 1]) ++suffix;
    if (!Spend(prefix + suffix + 1)) return false;
    a1 -= suffix;
    b1 -= suffix;
    if (a0 < a1 && b0 < b1) {
      size_t x = 0, y = 0;
      switch (Bisect(a0, a1, b0, b1, x, y)) {
        case Split::TooCostly:
          return false;
        case Split::NothingShared:  // the whole is one stretch
          break;
        case Split::At:
          if (!Compare(a0, a0 + x, b0, b0 + y) || !Compare(a0 + x, a1, b0 + y, b1)) return false;
          break;
      }
    }
    Equal(a1, b1, suffix);
    return true;
  }

  enum class Split { At, NothingShared, TooCostly };

  // A point (x, y) on a shortest edit path of a[a0, a1) and b[b0, b1), which
  // neither start nor end alike: where the furthest path from the start meets
  // the furthest path from the end, both grown one edit at a time. v1 holds
  // the furthest x of the forward paths on each diagonal k = x - y, v2 the same
  // for the backward paths, counted from the end.
  Split Bisect(size_t a0, size_t a1, size_t b0, size_t b1, size_t& xSplit, size_t& ySplit) {
    const auto n = static_cast<int64_t>(a1 - a0), m = static_cast<int64_t>(b1 - b0);
    const int64_t fullHalf = (n + m + 1) / 2;  // half the edits of a path that shares nothing
    const int64_t half = std::min(fullHalf, maxHalfEdits_);
    const int64_t offset = half, size = 2 * half + 2;
    v1_.assign(static_cast<size_t>(size), -1);
    v2_.assign(static_cast<size_t>(size), -1);
    v1_[offset + 1] = 0;
    v2_[offset + 1] = 0;
    const int64_t delta = n - m;
    // With an odd delta the paths meet on a forward step, else on a backward one.
    const bool front = delta % 2 != 0;
    // Diagonals whose paths have run off the right or the bottom are skipped.
    int64_t k1start = 0, k1end = 0, k2start = 0, k2end = 0;
    const auto a = [&](int64_t x) { return a_[a0 + static_cast<size_t>(x)]; };
    const auto b = [&](int64_t y) { return b_[b0 + static_cast<size_t>(y)]; };
    for (int64_t d = 0; d < half; ++d) {
      if (!Spend(static_cast<uint64_t>(2 * d + 2))) return Split::TooCostly;
      for (int64_t k1 = -d + k1start; k1 <= d - k1end; k1 += 2) {
        const int64_t k1o = offset + k1;
        int64_t x1 = k1 == -d || (k1 != d && v1_[k1o - 1] < v1_[k1o + 1]) ? v1_[k1o + 1] : v1_[k1o - 1] + 1;
        int64_t y1 = x1 - k1;
        const int64_t from = x1;
        while (x1 < n && y1 < m && a(x1) == b(y1)) ++x1, ++y1;
        if (!Spend(static_cast<uint64_t>(x1 - from))) return Split::TooCostly;
        v1_[k1o] = x1;
        if (x1 > n) {
          k1end += 2;
        } else if (y1 > m) {
          k1start += 2;
        } else if (front) {
          const int64_t k2o = offset + delta - k1;
          if (k2o >= 0 && k2o < size && v2_[k2o] != -1 && x1 >= n - v2_[k2o]) {
            xSplit = static_cast<size_t>(x1);
            ySplit = static_cast<size_t>(y1);
            return Split::At;
          }
        }
      }
      for (int64_t k2 = -d + k2start; k2 <= d - k2end; k2 += 2) {
        const int64_t k2o = offset + k2;
        int64_t x2 = k2 == -d || (k2 != d && v2_[k2o - 1] < v2_[k2o + 1]) ? v2_[k2o + 1] : v2_[k2o - 1] + 1;
        int64_t y2 = x2 - k2;
        const int64_t from = x2;
        while (x2 < n && y2 < m && a(n - x2 - 1) == b(m - y2 - 1)) ++x2, ++y2;
        if (!Spend(static_cast<uint64_t>(x2 - from))) return Split::TooCostly;
        v2_[k2o] = x2;
        if (x2 > n) {
          k2end += 2;
        } else if (y2 > m) {
          k2start += 2;
        } else if (!front) {
          const int64_t k1o = offset + delta - k2;
          if (k1o >= 0 && k1o < size && v1_[k1o] != -1 && v1_[k1o] >= n - x2) {
            xSplit = static_cast<size_t>(v1_[k1o]);
            ySplit = static_cast<size_t>(v1_[k1o] - (k1o - offset));
            return Split::At;
          }
        }
      }
    }
    // Paths that share a line meet before half the edits of one that shares
    // none; only a cut-off search can end without meeting them.
    return half == fullHalf ? Split::NothingShared : Split::TooCostly;
  }

  std::span<const uint64_t> a_, b_;
  uint64_t stepsLeft_;
  int64_t maxHalfEdits_;
  std::vector<int64_t> v1_, v2_;  // reused from one bisection to the next: each ends before the next starts
  size_t nextA_ = 0, nextB_ = 0;  // the first lines after the last equal ones
  std::vector<DiffStretch> stretches_;
};

}  // namespace

std::optional<std::vector<DiffStretch>> DiffLines(std::span<const uint64_t> a, std::span<const uint64_t> b,
                                                  uint64_t maxSteps) {
  Aligner aligner(a, b, maxSteps);
  if (!aligner.Run()) return std::nullopt;
  return aligner.Take();
}

}  // namespace korvath
