// Aligning two lists of lines: the lines left outside the stretches pair up
// equal, in order, and are as many as any alignment can pair; the work stays
// within its bound.
#include "util/LineDiff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace korvath {
namespace {

using Lines = std::vector<uint64_t>;

// The length of a longest common subsequence, by the textbook table.
size_t LongestCommon(const Lines& a, const Lines& b) {
  std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j)
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
  return t[a.size()][b.size()];
}

// Checks that the stretches come in order, not empty, each after at least one
// pair of equal lines but the first, and that the lines around them are equal
// in lockstep; returns the count of those lines.
size_t CheckedPairs(const Lines& a, const Lines& b, const std::vector<DiffStretch>& stretches) {
  size_t i = 0, j = 0, pairs = 0;
  const auto pairUpTo = [&](size_t aTo, size_t bTo) {
    EXPECT_EQ(aTo - i, bTo - j);
    for (; i < aTo && j < bTo; ++i, ++j, ++pairs) EXPECT_EQ(a[i], b[j]) << i << " " << j;
  };
  for (size_t k = 0; k < stretches.size(); ++k) {
    const DiffStretch& s = stretches[k];
    EXPECT_TRUE(s.aFrom <= s.aTo && s.bFrom <= s.bTo && (s.aFrom < s.aTo || s.bFrom < s.bTo));
    EXPECT_TRUE(s.aFrom >= i && (k == 0 || s.aFrom > i)) << k;
    pairUpTo(s.aFrom, s.bFrom);
    i = s.aTo;
    j = s.bTo;
  }
  pairUpTo(a.size(), b.size());
  return pairs;
}

// Random lists over a few distinct lines, so that they share many in many
// ways: the pairs found are always as many as can be.
TEST(LineDiff, PairsAsManyLinesAsCanBe) {
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    const uint64_t kinds = 2 + random() % 4;
    Lines a(random() % 40), b;
    for (auto& line : a) line = random() % kinds;
    // Often b is a with some lines changed, added or taken out; sometimes its own.
    if (round % 4 == 0) {
      b.resize(random() % 40);
      for (auto& line : b) line = random() % kinds;
    } else {
      for (const uint64_t line : a) {
        const unsigned r = random() % 10;
        if (r == 0) continue;
        b.push_back(r == 1 ? random() % kinds : line);
        if (r == 2) b.push_back(random() % kinds);
      }
    }
    const auto stretches = DiffLines(a, b, UINT64_MAX);
    ASSERT_TRUE(stretches) << round;
    EXPECT_EQ(CheckedPairs(a, b, *stretches), LongestCommon(a, b)) << round;
  }
}

TEST(LineDiff, StopsAtItsBound) {
  // Nothing shared: one stretch, found after about half the edits.
  Lines a(3000), b(3001);
  for (size_t i = 0; i < a.size(); ++i) a[i] = i;
  for (size_t i = 0; i < b.size(); ++i) b[i] = 10000 + i;
  const auto whole = DiffLines(a, b, UINT64_MAX);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->size(), 1u);
  EXPECT_FALSE(DiffLines(a, b, 1'000'000));
  // A shared start and end cost a step a line, however long they are.
  Lines c(1'000'000), d;
  for (size_t i = 0; i < c.size(); ++i) c[i] = i;
  d = c;
  d.insert(d.begin() + 500'000, 7);
  const auto one = DiffLines(c, d, 1'100'000);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].bFrom, 500'000u);
}

}  // namespace
}  // namespace korvath
