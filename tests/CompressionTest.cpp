// The zlib streams of the entries: inflating what is stored, good, cut short
// or damaged, and deflating new content.
#include "util/Compression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <random>
#include <string>

#include "TestUtil.h"

namespace korvath {
namespace {

using test::Bytes;
using test::Concat;

// Some of everything: runs, text-like repeats and noise that does not compress.
Bytes MixedContent(size_t size) {
  std::mt19937 random(7);
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) {
    const size_t region = (i / 50000) % 3;
    bytes[i] = region == 0 ? 0xAB : region == 1 ? static_cast<uint8_t>("korvath "[i % 8]) : static_cast<uint8_t>(random());
  }
  return bytes;
}

ByteBuffer BufferOf(std::string_view text) { return ByteBuffer(text.begin(), text.end()); }
Bytes Of(const ByteBuffer& b) { return Bytes(b.begin(), b.end()); }

TEST(CompressionInflate, EmptyInputGivesNothing) {
  ByteBuffer out = BufferOf("keep");
  EXPECT_EQ(Inflater().Inflate({}, out).consumed, 0u);
  EXPECT_EQ(Of(out), test::ToBytes("keep"));
}

// Bytes after the stream are not part of it: the count says where it ended.
TEST(CompressionInflate, InflatesOnlyTheStreamAndCountsItsBytes) {
  const Bytes content = MixedContent(1000);
  const Bytes stream = test::Deflate(content);
  const Bytes junk = {0x41, 0x52, 0x43, 0x00, 0x6A, 0x75, 0x6E, 0x6B};  // "ARC", 0, "junk"
  ByteBuffer out;
  const Inflated inflated = Inflater().Inflate(Concat({stream, junk}), out);
  EXPECT_EQ(inflated.consumed, stream.size());
  EXPECT_TRUE(inflated.complete);
  EXPECT_EQ(Of(out), content);
}

TEST(CompressionInflate, AppendsToWhatIsInTheBuffer) {
  const Bytes content = test::ToBytes("new content");
  ByteBuffer out = BufferOf("head");
  Inflater().Inflate(test::Deflate(content), out);
  EXPECT_EQ(Of(out), test::ToBytes("headnew content"));
}

TEST(CompressionInflate, TruncatedStreamGivesItsPartialContent) {
  const Bytes content = MixedContent(300000);
  const Bytes stream = test::Deflate(content, 1);
  const struct {
    const char* what;
    size_t keep;     // bytes of the stream kept
    size_t atLeast;  // content bytes that must come out
  } cases[] = {
      {"header only", 2, 0},
      {"cut in the middle", stream.size() / 2, 1},
      {"Adler-32 missing", stream.size() - 4, content.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ByteBuffer out;
    const Inflated inflated = Inflater().Inflate(std::span(stream).first(c.keep), out);
    EXPECT_EQ(inflated.consumed, c.keep);
    EXPECT_FALSE(inflated.complete);
    EXPECT_GE(out.size(), c.atLeast);
    ASSERT_LE(out.size(), content.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), content.begin()));
  }
}

TEST(CompressionInflate, DamagedDataFailsWithDataError) {
  Bytes badTrailer = test::Deflate(test::ToBytes("hello hello hello"));
  badTrailer.back() ^= 0x01;
  const struct {
    const char* what;
    Bytes stored;
  } cases[] = {
      {"ARC header", {0x41, 0x52, 0x43, 0x00, 0x07, 0x00, 0x01, 0x00}},
      // CMF 78, FLG 9C; first block: BFINAL 1, BTYPE 11 (reserved)
      {"reserved block type", {0x78, 0x9C, 0x07, 0x00}},
      // CMF 88: window of 64K, more than zlib streams may ask for
      {"window size above 32K", {0x88, 0x1C, 0x03, 0x00}},
      {"Adler-32 mismatch", badTrailer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ByteBuffer out;
    EXPECT_EQ(test::ErrorOf([&] { Inflater().Inflate(c.stored, out); }), "data error");
  }
}

TEST(CompressionInflate, ContentBeforeTheErrorStaysInTheBuffer) {
  const Bytes content = MixedContent(200000);
  Bytes stream = test::Deflate(content);
  stream.back() ^= 0x01;  // Adler-32 is checked only after all content is out
  ByteBuffer out = BufferOf("before:");
  EXPECT_EQ(test::ErrorOf([&] { Inflater().Inflate(stream, out); }), "data error");
  EXPECT_EQ(Of(out), Concat({test::ToBytes("before:"), content}));
}

// The expected size only sizes the first buffer: whatever it says, good,
// damaged and cut streams give the same content, count and error, also from
// an inflater that was used before.
TEST(CompressionInflate, SizeHintNeverChangesTheResult) {
  const Bytes content = MixedContent(100000);
  const Bytes good = test::Deflate(content);
  Bytes damaged = good;
  damaged.back() ^= 0x01;
  const Bytes cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(good.size() / 2));
  const struct {
    const char* what;
    const Bytes& stream;
    std::string error;  // the error of a run without a hint
  } cases[] = {{"good", good, ""}, {"damaged", damaged, "data error"}, {"cut", cut, ""}};
  Inflater reused;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ByteBuffer expected;
    size_t expectedCount = 0;
    EXPECT_EQ(test::ErrorOf([&] { expectedCount = Inflater().Inflate(c.stream, expected).consumed; }), c.error);
    if (&c.stream == &good) {
      EXPECT_EQ(Of(expected), content);
    }
    for (size_t hint : {size_t{1}, size_t{99999}, size_t{100000}, size_t{1000000}, size_t{0x1FFFFFFF}}) {
      ByteBuffer out;
      size_t count = 0;
      EXPECT_EQ(test::ErrorOf([&] { count = reused.Inflate(c.stream, out, hint).consumed; }), c.error) << hint;
      EXPECT_EQ(out, expected) << hint;
      EXPECT_EQ(count, expectedCount) << hint;
    }
  }
}

// Content of more than the allowed size is not inflated further, whether the
// stream is whole (libdeflate's path) or cut short (zlib's); content of the
// allowed size or less comes out as without a limit.
TEST(CompressionInflate, ContentAboveTheLimitIsTooLarge) {
  const Bytes content = MixedContent(300000);
  const Bytes whole = test::Deflate(content);
  const Bytes cut(whole.begin(), whole.end() - 4);  // Adler-32 missing: all content, through zlib
  for (const Bytes* stream : {&whole, &cut}) {
    SCOPED_TRACE(stream == &whole ? "whole" : "cut");
    for (const size_t limit : {content.size() - 1, content.size(), content.size() + 1}) {
      for (const size_t hint : {size_t{0}, content.size()}) {
        ByteBuffer out = BufferOf("keep");
        const Inflated inflated = Inflater().Inflate(*stream, out, hint, limit);
        EXPECT_EQ(inflated.tooLarge, limit < content.size()) << limit << " " << hint;
        EXPECT_EQ(Of(out), inflated.tooLarge ? test::ToBytes("keep") : Concat({test::ToBytes("keep"), content}));
      }
    }
  }
}

// The streaming inflater gives what Inflater gives, in pieces: the content,
// the count, whether the stream was whole, and the error after the content
// before it.
TEST(CompressionInflate, StreamGivesTheSameAsTheWholeBuffer) {
  const Bytes content = MixedContent(3'000'000);
  const Bytes good = test::Deflate(content);
  Bytes damaged = good;
  damaged.back() ^= 0x01;
  const Bytes cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(good.size() / 2));
  const Bytes trailing = Concat({good, test::ToBytes("junk")}), empty;
  for (const Bytes* stream : std::initializer_list<const Bytes*>{&good, &damaged, &cut, &trailing, &empty}) {
    ByteBuffer expected;
    Inflated whole;
    const std::string error = test::ErrorOf([&] { whole = Inflater().Inflate(*stream, expected); });
    InflateStream pieces(*stream);
    ByteBuffer out;
    const std::string streamError = test::ErrorOf([&] {
      for (std::span<const uint8_t> piece; !(piece = pieces.Next()).empty();) {
        EXPECT_LE(piece.size(), size_t{1} << 20);
        out.insert(out.end(), piece.begin(), piece.end());
      }
    });
    EXPECT_EQ(streamError, error);
    EXPECT_EQ(out, expected);
    if (error.empty()) {
      EXPECT_EQ(pieces.Consumed(), whole.consumed);
      EXPECT_EQ(pieces.Complete(), stream == &good || stream == &trailing);
    }
  }
}

TEST(CompressionInflate, PresetDictionaryIsRefused) {
  const Bytes stored = {
      0x78, 0xBB,              // CMF, FLG with FDICT set
      0x00, 0x01, 0x00, 0x01,  // DICTID: Adler-32 of the dictionary
      0x03, 0x00,              // empty final block
  };
  ByteBuffer out;
  EXPECT_EQ(test::ErrorOf([&] { Inflater().Inflate(stored, out); }), "The zlib stream needs a preset dictionary");
  EXPECT_EQ(out.size(), 0u);
}

TEST(CompressionDeflate, EmptyContentGivesTheEmptyStream) {
  ByteBuffer out = BufferOf("ARC");
  EXPECT_EQ(Deflater().Deflate({}, out), 8u);
  EXPECT_EQ(Of(out), Concat({test::ToBytes("ARC"), {0x78, 0xDA, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}}));
}

TEST(CompressionDeflate, AppendsOneStreamAfterWhatIsInTheBuffer) {
  const Bytes content = test::ToBytes("entry content entry content entry content");
  ByteBuffer out = BufferOf("ARC-table");
  const size_t added = Deflater().Deflate(content, out);
  ASSERT_EQ(out.size(), 9 + added);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 9), test::ToBytes("ARC-table"));
  EXPECT_EQ(test::Inflate(out.data() + 9, added), content);
}

TEST(CompressionDeflate, LargeBufferRoundTrips) {
  const Bytes content = MixedContent(3'000'000);
  ByteBuffer packed;
  const size_t added = Deflater().Deflate(content, packed);
  ASSERT_EQ(added, packed.size());
  EXPECT_LT(added, content.size());
  EXPECT_EQ(packed[0], 0x78);
  EXPECT_EQ(packed[1], 0xDA);
  EXPECT_EQ(test::Inflate(packed.data(), packed.size()), content);

  ByteBuffer unpacked;
  EXPECT_EQ(Inflater().Inflate(packed, unpacked).consumed, packed.size());
  EXPECT_EQ(Of(unpacked), content);
}

// The streaming deflater writes one zlib stream at level 9 through its sink,
// whatever the pieces; nothing written gives zlib's empty stream.
TEST(CompressionDeflate, StreamRoundTripsInPieces) {
  for (const size_t size : {size_t{0}, size_t{5}, size_t{3'000'000}}) {
    const Bytes content = MixedContent(size);
    Bytes stream;
    DeflateStream deflate(
        [&](std::span<const uint8_t> piece) { stream.insert(stream.end(), piece.begin(), piece.end()); });
    for (size_t at = 0; at < size; at += 700000)
      deflate.Write(std::span(content).subspan(at, std::min<size_t>(700000, size - at)));
    deflate.Finish();
    if (size == 0) {
      EXPECT_EQ(stream, (Bytes{0x78, 0xDA, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
    }
    EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 2), (Bytes{0x78, 0xDA})) << size;
    EXPECT_EQ(test::Inflate(stream.data(), stream.size()), content) << size;
  }
}

}  // namespace
}  // namespace korvath
