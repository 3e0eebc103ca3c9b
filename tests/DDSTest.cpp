/*
 * Exercises the TDDS record: the size it gives a mip level, how it is created, cleared and filled,
 * and what it saves and loads. The tests set Header and Header10 fields directly and append pixel
 * bytes to Data with AddData; SaveToFile and SaveToStream turn that into headers followed by
 * pixels. Loading goes the other way, from bytes built by the test helpers, through a temporary
 * file, into the headers, Data and MipMapsInfo. GetMipMapSize works from the FourCC and DXGI
 * format already in the record, so these have to be set before the call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "TexFixtures.h"
#include "formats/DDS.h"
#include "util/Error.h"

namespace korvath {
namespace {

using test::Bytes;
using test::FourCC;
using test::TempDir;

TMemoryStream StreamOf(const Bytes& b) { return TMemoryStream(b); }

TEST(DDSMipMapSize, BytesPerBlockByFourCCThenDXGIFormat) {
  struct Case {
    uint32_t fourCC, dxgi;
    int32_t height, width;
    uint64_t expected;
  };
  // Sides are rounded up to whole 4-pixel blocks and multiplied by the bytes per block: DXT5 at
  // 5x5 is 2 x 2 x 16 = 64. In the last case the block count still fits in 32 bits but the byte
  // size does not, so the expected value is 64-bit.
  const Case cases[] = {
      {FourCC("DXT1"), 0, 0, 0, 8},  // below one block counts one block
      {FourCC("DXT5"), 0, 0, 0, 16},
      {FourCC("DXT5"), 0, 5, 5, 64},  // 2 x 2 blocks
      {FourCC("ATI1"), 0, 4, 4, 8},
      {FourCC("DXT2"), 0, 4, 4, 16},
      {FourCC("DXT3"), 0, 4, 4, 16},
      {FourCC("DXT4"), 0, 4, 4, 16},
      {FourCC("ATI2"), 0, 4, 4, 16},
      {FourCC("DXT1"), 0, 8, 16, 64},  // 2 rows x 4 columns
      {FourCC("DXT1"), 0, -8, -1, 8},  // negative sizes count one block
      {FourCC("DXT1"), 98, 4, 4, 8},   // a block FourCC is not overridden by the DXGI format
      {0, 0, 4, 4, 16},
      {0, 71, 4, 4, 8},
      {FourCC("DX10"), 98, 4, 4, 16},
      {FourCC("DX10"), 70, 4, 4, 8},
      {FourCC("DX10"), 71, 4, 4, 8},
      {FourCC("DX10"), 72, 4, 4, 8},
      {FourCC("DX10"), 79, 4, 4, 8},
      {FourCC("DX10"), 80, 4, 4, 8},
      {FourCC("DX10"), 81, 4, 4, 8},
      {FourCC("DX10"), 73, 4, 4, 16},
      {FourCC("DX10"), 82, 4, 4, 16},
      {FourCC("DXT1"), 0, 262140, 262144, 4294901760ull * 8},  // 65535 x 65536 blocks still count
  };
  for (const Case& c : cases) {
    TDDS dds;
    dds.Create();
    dds.Header.DDS_PIXELFORMAT.dwFourCC = c.fourCC;
    dds.Header10.DXGIFormat = c.dxgi;
    EXPECT_EQ(dds.GetMipMapSize(c.height, c.width), c.expected)
        << "FourCC " << std::hex << c.fourCC << std::dec << " DXGI " << c.dxgi << " " << c.height << "x" << c.width;
  }
}

TEST(DDSMipMapSize, BlockCountBeyond32BitsIsRefused) {
  TDDS dds;
  dds.Create();
  // The first pair makes 65536 x 65537 = 4295032832 blocks, just past 4294967295. In the second,
  // adding 3 to the height to round it up would already overflow int32_t; in wider arithmetic it
  // gives 2^29 x 2^11 = 2^40 blocks, whose low 32 bits are zero, so a wrapped product would look
  // tiny.
  for (auto [h, w] : {std::pair{262144, 262148}, std::pair{std::numeric_limits<int32_t>::max(), 8192}}) {
    EXPECT_THROW(dds.GetMipMapSize(h, w), Error) << h << "x" << w;
  }
}

TEST(DDSCreate, FreshImageIsTheSigned128ByteHeader) {
  TempDir dir;
  TDDS dds;
  dds.Create();
  dds.SaveToFile(dir / "fresh.dds");
  EXPECT_EQ(test::ReadFileBytes(dir / "fresh.dds"), test::FreshDDSHeader());
}

TEST(DDSCreate, CreateStartsOverAndDestroyClearsEverything) {
  TDDS dds;
  dds.Create();
  // Puts something in the main header, the DX10 header and the pixel data, so that the second
  // Create has all three to reset.
  dds.Header.dwWidth = 64;
  dds.Header.DDS_PIXELFORMAT.dwFourCC = FourCC("DX10");
  dds.Header10.DXGIFormat = 98;
  TMemoryStream src = StreamOf({1, 2, 3});
  dds.AddData(src, 3);

  dds.Create();
  TMemoryStream out;
  dds.SaveToStream(out);
  EXPECT_EQ(out.Bytes(), test::FreshDDSHeader());
  // Compared separately because the saved bytes cannot show it: once the FourCC is no longer
  // "DX10", saving leaves this header out.
  EXPECT_EQ(dds.Header10, TDDS_Header_DXT10{});

  dds.Destroy();
  // A second Destroy has to leave an already cleared record cleared, without failing.
  dds.Destroy();
  EXPECT_FALSE(dds.Created());
  EXPECT_EQ(dds.Header, TDDS_Header{});
  EXPECT_EQ(dds.Data.Size(), 0);

  // AddData on a record that is not created creates it first.
  dds.AddData(src, 1, 2);
  EXPECT_TRUE(dds.Created());
  EXPECT_EQ(std::memcmp(dds.Magic, "DDS ", 4), 0);
  // The offset comes before the count in the three-argument form: two bytes from index 1 of {1, 2,
  // 3} are {2, 3}.
  EXPECT_EQ(dds.Data.Bytes(), (Bytes{2, 3}));
}

TEST(DDSAddData, AppendsFromPositionOrOffset) {
  TMemoryStream src = StreamOf({10, 11, 12, 13, 14});
  TDDS dds;
  dds.Create();
  src.SetPosition(1);
  dds.AddData(src, 2);      // 11 12, from the position
  dds.AddData(src, 0, 0);   // nothing
  dds.AddData(src, -1);     // nothing
  dds.AddData(src, 4, 1);   // 14, from the offset
  EXPECT_EQ(dds.Data.Bytes(), (Bytes{11, 12, 14}));

  // Offset 3 leaves two bytes for a request of three. The call fails as a whole: the comparison at
  // the end shows that 13 and 14 were not appended before the error.
  EXPECT_EQ(test::ErrorOf([&] { dds.AddData(src, 3, 3); }), "Stream read error");
  EXPECT_EQ(test::ErrorOf([&] { dds.AddData(src, -2, 1); }), "Stream read error");
  EXPECT_EQ(dds.Data.Bytes(), (Bytes{11, 12, 14}));
}

TEST(DDSSave, DX10HeaderOnlyForDX10AndPixelDataAfterTheHeaders) {
  for (const uint32_t fourCC : {FourCC("DX10"), FourCC("DXT5")}) {
    TDDS dds;
    dds.Create();
    dds.Header.DDS_PIXELFORMAT.dwFourCC = fourCC;
    // Filled for both FourCCs, so the DXT5 pass proves that these values are left out of the file,
    // not just that they are zero.
    dds.Header10 = {98, 3, 5, 1, 7};
    TMemoryStream pixels = StreamOf({0xAA, 0xBB});
    dds.AddData(pixels, 2);

    // The stream already holds three bytes and stands behind them, so the image has to be written
    // at the current position, not at offset 0.
    TMemoryStream out = StreamOf({9, 9, 9});
    out.SetPosition(3);
    dds.SaveToStream(out);
    Bytes file(out.Memory() + 3, out.Memory() + out.Size());
    // The DX10 header is five 32-bit fields, 20 bytes, which moves the pixels from 128 to 148.
    const size_t pixelStart = fourCC == FourCC("DX10") ? 148 : 128;
    ASSERT_EQ(file.size(), pixelStart + 2);
    if (fourCC == FourCC("DX10")) {
      const uint32_t header10[] = {98, 3, 5, 1, 7};
      for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(test::Get32(file, 128 + 4 * i), header10[i]);
    }
    EXPECT_EQ(file[pixelStart], 0xAA);
    EXPECT_EQ(file[pixelStart + 1], 0xBB);
  }
}

TEST(DDSSave, UnwritableFileIsAnError) {
  TempDir dir;
  TDDS dds;
  dds.Create();
  const std::string path = dir / "missing/out.dds";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // reason after the prefix comes from the system and is not compared.
  EXPECT_EQ(test::ErrorOf([&] { dds.SaveToFile(path); }).rfind("Cannot create file \"" + path + "\". ", 0), 0u);
}

// What LoadFromFile takes into Data: level by level for a FourCC-only pixel
// format, everything after the headers otherwise.
TEST(DDSLoad, LoadsLevelsOrEverythingAfterTheHeaders) {
  struct Case {
    const char* name;
    uint32_t fourCC, pfFlags, width, height, mips, dxgi;
    size_t dataSize, loaded;
    std::vector<TMipMapsInfo> levels;
  };
  // The offsets are running sums of the level sizes. DXT1 at 16x8 is 4 x 2 blocks of 8 bytes = 64,
  // then 8x4 gives 16, and the three smaller levels take one block each: 64 + 16 + 8 + 8 + 8 =
  // 104. The 124-byte case therefore leaves 20 bytes unread. Flags 5 differ from 4 by one extra
  // bit, which is enough to switch from levels to taking everything.
  const Case cases[] = {
      {"DXT1 16x8, 5 levels, surplus left", FourCC("DXT1"), 4, 16, 8, 5, 0, 124, 104,
       {{0, 64}, {64, 16}, {80, 8}, {88, 8}, {96, 8}}},
      {"DXT1, exactly its levels", FourCC("DXT1"), 4, 16, 8, 5, 0, 104, 104,
       {{0, 64}, {64, 16}, {80, 8}, {88, 8}, {96, 8}}},
      {"mip count 0 loads nothing", FourCC("DXT1"), 4, 16, 8, 0, 0, 40, 0, {}},
      {"flags 5 take everything", FourCC("DXT1"), 5, 16, 8, 5, 0, 30, 30, {}},
      {"uncompressed RGBA takes everything", 0, 0x41, 4, 4, 1, 0, 70, 70, {}},
      {"DX10 BC7 by levels", FourCC("DX10"), 4, 8, 8, 2, 98, 80, 80, {{0, 64}, {64, 16}}},
      {"DX10 BC1 by levels", FourCC("DX10"), 4, 8, 8, 2, 71, 40, 40, {{0, 32}, {32, 8}}},
      {"DX10 per-pixel RGBA takes everything", FourCC("DX10"), 4, 4, 4, 1, 28, 64, 64, {}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes data = test::Pattern(c.dataSize, 3);
    const Bytes file = test::DDSFile(c.fourCC, c.pfFlags, c.width, c.height, c.mips, data, c.dxgi);
    test::WriteFileBytes(dir / "in.dds", file);

    TDDS dds;
    dds.Create();
    ASSERT_TRUE(dds.LoadFromFile(dir / "in.dds"));
    EXPECT_EQ(dds.Data.Bytes(), Bytes(data.begin(), data.begin() + static_cast<long>(c.loaded)));
    // Loading has to leave Data rewound, so that a reader gets the first level without seeking.
    EXPECT_EQ(dds.Data.Position(), 0);
    ASSERT_EQ(dds.MipMapsInfo.size(), c.levels.size());
    for (size_t i = 0; i < c.levels.size(); ++i) {
      EXPECT_EQ(dds.MipMapsInfo[i].Offset, c.levels[i].Offset) << i;
      EXPECT_EQ(dds.MipMapsInfo[i].Size, c.levels[i].Size) << i;
    }
    // Everything that was loaded saves back to the same bytes.
    if (c.loaded == c.dataSize) {
      // Skipped where loading drops bytes, since such a file cannot come back whole.
      dds.SaveToFile(dir / "out.dds");
      EXPECT_EQ(test::ReadFileBytes(dir / "out.dds"), file);
    }
  }
}

TEST(DDSLoad, KeepsTheFileHeadersAsTheyAre) {
  TempDir dir;
  Bytes file = test::DDSFile(FourCC("DXT5"), 4, 4, 4, 1, test::Pattern(16, 1));
  std::memcpy(&file[0], "XYZ!", 4);       // wrong magic
  test::Set32(file, 4, 100);              // wrong dwSize
  file[40] = 'Q';                         // someone else's signature
  test::Set32(file, 120, 0xCAFE);         // dwCaps4
  test::WriteFileBytes(dir / "in.dds", file);

  TDDS dds;
  ASSERT_TRUE(dds.LoadFromFile(dir / "in.dds"));  // creates the record itself
  EXPECT_EQ(std::memcmp(dds.Magic, "XYZ!", 4), 0);
  EXPECT_EQ(dds.Header.dwSize, 100u);
  // dwReserved1 starts at file byte 32 and is indexed by bytes, so file byte 40 is element 8.
  EXPECT_EQ(dds.Header.dwReserved1[8], 'Q');
  EXPECT_EQ(dds.Header.dwCaps4, 0xCAFEu);
  EXPECT_EQ(dds.Header.DDS_PIXELFORMAT.dwFourCC, FourCC("DXT5"));
}

TEST(DDSLoad, ShortDX10HeaderKeepsTheFieldsItLacks) {
  TempDir dir;
  Bytes file = test::DDSFile(FourCC("DX10"), 4, 4, 4, 0, {}, 98);
  file.resize(128 + 6);  // DXGIFormat and half of ResourceDimension
  test::WriteFileBytes(dir / "in.dds", file);
  TDDS dds;
  dds.Create();
  ASSERT_TRUE(dds.LoadFromFile(dir / "in.dds"));
  EXPECT_EQ(dds.Header10.DXGIFormat, 98u);
  // The two bytes present are the low half of a little-endian 3; the upper half keeps the zero
  // from Create, so the value is still 3.
  EXPECT_EQ(dds.Header10.ResourceDimension, 3u);
  EXPECT_EQ(dds.Header10.ArraySize, 0u);
  EXPECT_EQ(dds.Data.Size(), 0);
}

TEST(DDSLoad, MissingFileReturnsFalseAndChangesNothing) {
  TempDir dir;
  TDDS fresh;
  EXPECT_FALSE(fresh.LoadFromFile(dir / "none.dds"));
  EXPECT_FALSE(fresh.Created());

  TDDS filled;
  filled.Create();
  filled.Header.dwWidth = 8;
  TMemoryStream src = StreamOf({1, 2});
  filled.AddData(src, 2);
  EXPECT_FALSE(filled.LoadFromFile(dir / "none.dds"));
  EXPECT_EQ(filled.Header.dwWidth, 8u);
  EXPECT_EQ(filled.Data.Size(), 2);
}

// Damaged and hostile headers fail with a message, without reading past the
// file or allocating for the declared sizes.
TEST(DDSLoad, DamagedFilesFail) {
  struct Case {
    const char* name;
    Bytes file;
    std::string message;
  };
  const Bytes dxt1 = test::DDSFile(FourCC("DXT1"), 4, 16, 8, 5, test::Pattern(104, 0));
  auto with = [&dxt1](size_t offset, uint32_t value) {
    Bytes b = dxt1;
    test::Set32(b, offset, value);
    return b;
  };
  // The five levels use up all 104 bytes, so a huge mip count fails when a sixth level asks for 8
  // more. The huge width alone gives 2^29 x 2 = 2^30 blocks, which passes the 32-bit limit and is
  // stopped by the read. With the height raised too, the count is 2^58 and the size calculation
  // itself refuses it.
  const Case cases[] = {
      {"shorter than the headers", Bytes(dxt1.begin(), dxt1.begin() + 127), "Stream read error"},
      {"shorter than its levels", Bytes(dxt1.begin(), dxt1.end() - 1), "Stream read error"},
      {"negative mip count", with(test::kMipMapCount, 0xFFFFFFFF), "has a negative mip map count (-1)"},
      {"huge mip count", with(test::kMipMapCount, 0x7FFFFFFF), "Stream read error"},
      {"huge width and height", with(test::kWidth, 0x7FFFFFFF), "Stream read error"},
      {"block count beyond 32 bits", [&] {
         Bytes b = with(test::kWidth, 0x7FFFFFFF);
         test::Set32(b, test::kHeight, 0x7FFFFFFF);
         return b;
       }(), "Mip level too large"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "bad.dds";
    test::WriteFileBytes(path, c.file);
    TDDS dds;
    dds.Create();
    const std::string message = test::ErrorOf([&] { dds.LoadFromFile(path); });
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    // The mip count message also has to name the file, with its path in quotes.
    if (c.message.find("negative") != std::string::npos) {
      EXPECT_NE(message.find("\"" + path + "\""), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace korvath
