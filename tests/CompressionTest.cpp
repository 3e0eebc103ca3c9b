#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>

#include "TestUtil.h"
#include "util/Compression.h"
#include "util/Error.h"

namespace korvath {
namespace {

using test::Bytes;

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

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(CompressionDecompress, EmptySourceGivesNothing) {
  TMemoryStream source, dest(test::ToBytes("keep"));
  EXPECT_EQ(DecompressStream(source, dest), 0);
  EXPECT_EQ(dest.Bytes(), test::ToBytes("keep"));
}

TEST(CompressionDecompress, InflatesOnlyTheStreamAtTheSourcePosition) {
  const Bytes content = MixedContent(1000);
  const Bytes junk = {0x41, 0x52, 0x43, 0x00, 0x6A, 0x75, 0x6E, 0x6B};  // "ARC", 0, "junk"
  TMemoryStream source(Concat(Concat(junk, test::Deflate(content)), junk));
  source.SetPosition(static_cast<int64_t>(junk.size()));
  TMemoryStream dest;
  EXPECT_EQ(DecompressStream(source, dest), 1000);
  EXPECT_EQ(dest.Bytes(), content);
}

TEST(CompressionDecompress, WritesAtDestPositionAndKeepsWhatIsBefore) {
  const Bytes content = test::ToBytes("new content");
  TMemoryStream source(test::Deflate(content));
  TMemoryStream dest(test::ToBytes("head----"));
  dest.SetPosition(4);
  EXPECT_EQ(DecompressStream(source, dest), 11);
  EXPECT_EQ(dest.Bytes(), test::ToBytes("headnew content"));
  EXPECT_EQ(dest.Position(), 15);
}

TEST(CompressionDecompress, TruncatedStreamGivesItsPartialContent) {
  const Bytes content = MixedContent(300000);
  const Bytes stream = test::Deflate(content, 1);
  const struct {
    const char* what;
    size_t keep;      // bytes of the stream kept
    size_t atLeast;   // content bytes that must come out
  } cases[] = {
      {"header only", 2, 0},
      {"cut in the middle", stream.size() / 2, 1},
      {"Adler-32 missing", stream.size() - 4, content.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TMemoryStream source(Bytes(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(c.keep)));
    TMemoryStream dest;
    const int64_t n = DecompressStream(source, dest);
    EXPECT_EQ(n, dest.Size());
    const Bytes out = dest.Bytes();
    EXPECT_GE(out.size(), c.atLeast);
    ASSERT_LE(out.size(), content.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), content.begin()));
  }
}

TEST(CompressionDecompress, DamagedDataRaisesDataError) {
  const Bytes good = test::Deflate(test::ToBytes("hello hello hello"));
  Bytes badTrailer = good;
  badTrailer.back() ^= 0x01;
  const struct {
    const char* what;
    Bytes source;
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
    TMemoryStream source(c.source), dest;
    EXPECT_EQ(test::ErrorOf([&] { DecompressStream(source, dest); }), "data error");
  }
}

TEST(CompressionDecompress, ContentBeforeTheErrorStaysInDest) {
  const Bytes content = MixedContent(200000);
  Bytes stream = test::Deflate(content);
  stream.back() ^= 0x01;  // Adler-32 is checked only after all content is out
  TMemoryStream source(stream), dest(test::ToBytes("before:"));
  dest.SetPosition(dest.Size());
  EXPECT_EQ(test::ErrorOf([&] { DecompressStream(source, dest); }), "data error");
  EXPECT_EQ(dest.Bytes(), Concat(test::ToBytes("before:"), content));
  EXPECT_EQ(dest.Position(), dest.Size());
}

// The expected size only sizes the first buffer: whatever it says, good,
// damaged and cut streams give the same content and the same error.
TEST(CompressionDecompress, SizeHintNeverChangesTheResult) {
  const Bytes content = MixedContent(100000);
  const Bytes good = test::Deflate(content);
  Bytes damaged = good;
  damaged.back() ^= 0x01;
  const Bytes cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(good.size() / 2));
  for (const Bytes* stream : std::initializer_list<const Bytes*>{&good, &damaged, &cut}) {
    TMemoryStream expected;
    int64_t expectedConsumed = 0;
    const std::string expectedError = test::ErrorOf([&] {
      TDecompressor().Decompress(stream->data(), static_cast<int64_t>(stream->size()), expected, 0, expectedConsumed);
    });
    if (stream == &good) EXPECT_EQ(expected.Bytes(), content);
    if (stream == &damaged) EXPECT_EQ(expectedError, "data error");
    for (int64_t hint : {int64_t{1}, int64_t{99999}, int64_t{100000}, int64_t{1000000}, int64_t{0x1FFFFFFF}}) {
      TMemoryStream dest;
      int64_t consumed = 0;
      TDecompressor inflater;
      EXPECT_EQ(test::ErrorOf([&] {
                  inflater.Decompress(stream->data(), static_cast<int64_t>(stream->size()), dest, hint, consumed);
                }),
                expectedError);
      EXPECT_EQ(dest.Bytes(), expected.Bytes()) << hint;
      EXPECT_EQ(dest.Position(), dest.Size());
      EXPECT_EQ(consumed, expectedConsumed);
    }
  }
}

TEST(CompressionDecompress, PresetDictionaryIsRefused) {
  TMemoryStream source(Bytes{
      0x78, 0xBB,              // CMF, FLG with FDICT set
      0x00, 0x01, 0x00, 0x01,  // DICTID: Adler-32 of the dictionary
      0x03, 0x00,              // empty final block
  });
  TMemoryStream dest;
  EXPECT_EQ(test::ErrorOf([&] { DecompressStream(source, dest); }), "The zlib stream needs a preset dictionary");
  EXPECT_EQ(dest.Size(), 0);
}

TEST(CompressionCompress, EmptySourceGivesTheEmptyStream) {
  TMemoryStream source, dest;
  EXPECT_EQ(CompressStream(source, dest), 8);
  EXPECT_EQ(dest.Bytes(), (Bytes{0x78, 0xDA, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
}

TEST(CompressionCompress, TakesAllOfSourceAndAppendsAtDestPosition) {
  const Bytes content = test::ToBytes("entry content entry content entry content");
  TMemoryStream source(content);
  source.SetPosition(10);
  TMemoryStream dest(test::ToBytes("ARC-table"));
  dest.SetPosition(dest.Size());

  const int64_t added = CompressStream(source, dest);
  EXPECT_EQ(source.Position(), source.Size());
  EXPECT_EQ(dest.Size(), 9 + added);
  EXPECT_EQ(dest.Position(), dest.Size());
  EXPECT_EQ(Bytes(dest.Memory(), dest.Memory() + 9), test::ToBytes("ARC-table"));
  EXPECT_EQ(test::Inflate(dest.Memory() + 9, static_cast<size_t>(added)), content);
}

TEST(CompressionCompress, LargeBufferRoundTrips) {
  const Bytes content = MixedContent(3'000'000);
  TMemoryStream source(content), packed;
  const int64_t added = CompressStream(source, packed);
  ASSERT_EQ(added, packed.Size());
  EXPECT_LT(added, static_cast<int64_t>(content.size()));
  EXPECT_EQ(packed.Bytes()[0], 0x78);
  EXPECT_EQ(packed.Bytes()[1], 0xDA);
  EXPECT_EQ(test::Inflate(packed.Memory(), packed.Bytes().size()), content);

  packed.SetPosition(0);
  TMemoryStream unpacked;
  EXPECT_EQ(DecompressStream(packed, unpacked), static_cast<int64_t>(content.size()));
  EXPECT_EQ(unpacked.Bytes(), content);
}

}  // namespace
}  // namespace korvath
