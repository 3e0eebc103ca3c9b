// DDS images: the size of a block-compressed level, the headers as written,
// and a file's headers and pixel data as read.
#include "formats/Dds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "TestUtil.h"

namespace korvath {
namespace {

using test::Bytes;
using test::FourCC;

Bytes Of(std::span<const uint8_t> b) { return Bytes(b.begin(), b.end()); }

Bytes Written(const DdsHeaders& headers) {
  ByteBuffer out;
  ByteWriter w(out);
  WriteDdsHeaders(w, headers);
  return Of(out);
}

DdsHeaders WithFormat(uint32_t fourCC, uint32_t dxgi) {
  DdsHeaders h = NewDdsHeaders();
  h.header.ddspf.dwFourCC = fourCC;
  h.dx10.dxgiFormat = dxgi;
  return h;
}

TEST(DdsMipLevelSize, BytesPerBlockByFourCCThenDxgiFormat) {
  struct Case {
    uint32_t fourCC, dxgi;
    int32_t height, width;
    uint64_t expected;
  };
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
      {FourCC("DX10"), 28, 4, 4, 16},  // a per-pixel format counts the default 16 bytes a block
      {FourCC("DXT1"), 0, 262140, 262144, 4294901760ull * 8},  // 65535 x 65536 blocks still count
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MipLevelSize(WithFormat(c.fourCC, c.dxgi), c.height, c.width), c.expected)
        << "FourCC " << std::hex << c.fourCC << std::dec << " DXGI " << c.dxgi << " " << c.height << "x" << c.width;
  }
}

TEST(DdsMipLevelSize, BlockCountBeyond32BitsIsRefused) {
  const DdsHeaders dxt1 = WithFormat(FourCC("DXT1"), 0);
  EXPECT_EQ(test::ErrorOf([&] { MipLevelSize(dxt1, 262144, 262148); }),
            "Mip level too large: 262148 x 262144 pixels");
  EXPECT_EQ(test::ErrorOf([&] { MipLevelSize(dxt1, std::numeric_limits<int32_t>::max(), 8192); }),
            "Mip level too large: 8192 x 2147483647 pixels");
}

TEST(DdsWrite, NewHeadersAreTheSigned128ByteHeader) {
  const DdsHeaders fresh = NewDdsHeaders();
  EXPECT_FALSE(fresh.HasDx10());
  EXPECT_EQ(fresh.Size(), 128u);
  EXPECT_EQ(Written(fresh), test::FreshDdsHeader());
}

// The DX10 header is written only for the FourCC "DX10", and the pixel data
// of a file start right after what was written: reading the file back gives
// the same headers and the pixels.
TEST(DdsWrite, Dx10HeaderOnlyForDx10AndPixelDataAfterTheHeaders) {
  for (const uint32_t fourCC : {FourCC("DX10"), FourCC("DXT5")}) {
    SCOPED_TRACE(fourCC);
    DdsHeaders headers = WithFormat(fourCC, 0);
    headers.header.dwWidth = 4;
    headers.header.dwHeight = 4;
    headers.header.dwMipMapCount = 1;
    headers.dx10 = {98, 3, 5, 1, 7};
    const Bytes written = Written(headers);
    ASSERT_EQ(written.size(), headers.Size());
    ASSERT_EQ(written.size(), fourCC == FourCC("DX10") ? 148u : 128u);
    if (fourCC == FourCC("DX10")) {
      const uint32_t header10[] = {98, 3, 5, 1, 7};
      for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(test::Get32(written, 128 + 4 * i), header10[i]);
    } else {
      headers.dx10 = {};  // not in the file
    }

    const Bytes pixels = test::Pattern(16, 9);  // one BC7 or DXT5 block
    const Bytes file = test::Concat({written, pixels});
    const DdsFile read = ReadDdsFile(file, "x.dds");
    EXPECT_EQ(read.headers, headers);
    EXPECT_EQ(Of(read.pixels), pixels);
  }
}

// The pixel data as read: level by level for a FourCC-only pixel format,
// everything after the headers otherwise.
TEST(DdsRead, TakesTheLevelsOrEverythingAfterTheHeaders) {
  struct Case {
    const char* name;
    uint32_t fourCC, pfFlags, width, height, mips, dxgi;
    size_t dataSize, taken;
  };
  const Case cases[] = {
      {"DXT1 16x8, 5 levels, surplus left", FourCC("DXT1"), 4, 16, 8, 5, 0, 124, 104},
      {"DXT1, exactly its levels", FourCC("DXT1"), 4, 16, 8, 5, 0, 104, 104},
      {"mip count 0 takes nothing", FourCC("DXT1"), 4, 16, 8, 0, 0, 40, 0},
      {"flags 5 take everything", FourCC("DXT1"), 5, 16, 8, 5, 0, 30, 30},
      {"uncompressed RGBA takes everything", 0, 0x41, 4, 4, 1, 0, 70, 70},
      {"DX10 BC7 by levels", FourCC("DX10"), 4, 8, 8, 2, 98, 90, 80},
      {"DX10 BC1 by levels", FourCC("DX10"), 4, 8, 8, 2, 71, 40, 40},
      {"DX10 per-pixel RGBA takes everything", FourCC("DX10"), 4, 4, 4, 1, 28, 70, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes data = test::Pattern(c.dataSize, 3);
    const Bytes file = test::DdsFile(c.fourCC, c.pfFlags, c.width, c.height, c.mips, data, c.dxgi);
    const DdsFile dds = ReadDdsFile(file, "in.dds");
    EXPECT_EQ(Of(dds.pixels), Bytes(data.begin(), data.begin() + static_cast<ptrdiff_t>(c.taken)));
    // Headers written again and the pixels make the file, less any surplus.
    EXPECT_EQ(test::Concat({Written(dds.headers), Of(dds.pixels)}),
              Bytes(file.begin(), file.end() - static_cast<ptrdiff_t>(c.dataSize - c.taken)));
  }
}

TEST(DdsRead, KeepsTheFileHeadersAsTheyAre) {
  Bytes file = test::DdsFile(FourCC("DXT5"), 4, 4, 4, 1, test::Pattern(16, 1));
  std::memcpy(&file[0], "XYZ!", 4);  // wrong magic
  test::Set32(file, 4, 100);         // wrong dwSize
  file[40] = 'Q';                    // someone else's signature
  test::Set32(file, 120, 0xCAFE);    // dwCaps4

  const DdsFile dds = ReadDdsFile(file, "in.dds");
  EXPECT_EQ(dds.headers.header.dwSize, 100u);
  EXPECT_EQ(dds.headers.header.dwReserved1[8], 'Q');
  EXPECT_EQ(dds.headers.header.dwCaps4, 0xCAFEu);
  EXPECT_EQ(dds.headers.header.ddspf.dwFourCC, FourCC("DXT5"));
  // Everything but the magic is written back as it was read.
  const Bytes again = Written(dds.headers);
  EXPECT_EQ(Bytes(again.begin() + 4, again.end()), Bytes(file.begin() + 4, file.begin() + 128));
}

// Damaged and hostile headers fail with a message, without reading past the
// file or allocating for the declared sizes.
TEST(DdsRead, DamagedFilesFail) {
  const Bytes dxt1 = test::DdsFile(FourCC("DXT1"), 4, 16, 8, 5, test::Pattern(104, 0));
  const Bytes dx10 = test::DdsFile(FourCC("DX10"), 4, 4, 4, 0, {}, 98);  // no levels: the headers only
  auto with = [&dxt1](std::initializer_list<std::pair<size_t, uint32_t>> fields) {
    Bytes b = dxt1;
    for (auto [offset, value] : fields) test::Set32(b, offset, value);
    return b;
  };
  const struct {
    const char* name;
    Bytes file;
    std::string message;
  } cases[] = {
      {"shorter than the header", Bytes(dxt1.begin(), dxt1.begin() + 127), "Stream read error"},
      {"no DX10 header", Bytes(dx10.begin(), dx10.begin() + 128), "Stream read error"},
      {"ends inside the DX10 header", Bytes(dx10.begin(), dx10.begin() + 134), "Stream read error"},
      {"shorter than its levels", Bytes(dxt1.begin(), dxt1.end() - 1), "Stream read error"},
      {"negative mip count", with({{test::kMipMapCount, 0xFFFFFFFF}}),
       "DDS file \"in.dds\" has a negative mip map count (-1)"},
      {"huge mip count", with({{test::kMipMapCount, 0x7FFFFFFF}}), "Stream read error"},
      {"huge width", with({{test::kWidth, 0x7FFFFFFF}}), "Stream read error"},
      {"block count beyond 32 bits", with({{test::kWidth, 0x7FFFFFFF}, {test::kHeight, 0x7FFFFFFF}}),
       "Mip level too large: 2147483647 x 2147483647 pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::ErrorOf([&] { ReadDdsFile(c.file, "in.dds"); }), c.message);
  }
  EXPECT_EQ(ReadDdsFile(dx10, "in.dds").headers.dx10.dxgiFormat, 98u);  // the whole file reads
}

}  // namespace
}  // namespace korvath
