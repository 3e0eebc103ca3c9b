// DDS images: the formats the headers declare, the size of a mip level, the
// headers as written, and a file's headers and pixel data as read.
#include "formats/Dds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "TestUtil.h"

namespace korvath {
namespace {

using test::Bytes;
using test::FourCC;

// Makes an owned copy, because std::span has no comparison operator and the tests compare whole
// byte sequences.
Bytes Of(std::span<const uint8_t> b) { return Bytes(b.begin(), b.end()); }

// Gives the exact bytes WriteDdsHeaders produces. They are copied out because the buffer ends with
// this function.
Bytes Written(const DdsHeaders& headers) {
  ByteBuffer out;
  ByteWriter w(out);
  WriteDdsHeaders(w, headers);
  return Of(out);
}

// The pixel format flags stay as NewDdsHeaders sets them, which marks the FourCC as valid. The
// DXGI format is stored whatever the FourCC is, so a case can check that it is ignored without
// "DX10", as with FourCC 0 and DXGI 71.
DdsHeaders WithFormat(uint32_t fourCC, uint32_t dxgi) {
  DdsHeaders h = NewDdsHeaders();
  h.header.ddspf.dwFourCC = fourCC;
  h.dx10.dxgiFormat = dxgi;
  return h;
}

// Uncompressed pixels of this bit count and these masks, R G B A.
DdsHeaders WithMasks(uint32_t pfFlags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  // Assigning dwFlags replaces the FourCC flag that new headers carry, so the format has to be
  // decided from the bit count and masks.
  DdsHeaders h = NewDdsHeaders();
  h.header.ddspf.dwFlags = pfFlags;
  h.header.ddspf.dwRGBBitCount = bits;
  h.header.ddspf.dwRBitMask = r;
  h.header.ddspf.dwGBitMask = g;
  h.header.ddspf.dwBBitMask = b;
  h.header.ddspf.dwABitMask = a;
  return h;
}

// What the headers declare: every encoding of a format gives the same
// format; the rest is Other and described as it stands.
TEST(DdsFormatOf, EveryEncodingOfAFormatAndNothingElse) {
  const uint32_t dx10 = FourCC("DX10");
  DdsHeaders junkBits = WithFormat(FourCC("ATI2"), 0);
  junkBits.header.ddspf.dwRGBBitCount = 0x1234;  // as some writers leave it
  DdsHeaders fourCCWithoutFlag = WithFormat(FourCC("DXT1"), 0);
  fourCCWithoutFlag.header.ddspf.dwFlags = 0;
  DdsHeaders rgbaWithFourCC = WithMasks(0x41, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
  rgbaWithFourCC.header.ddspf.dwFourCC = FourCC("DXT5");  // not a FourCC format: the flag decides
  // The description names the format, not its encoding: BC4U and DX10 80 both read "BC4 (ATI1)".
  // For Other it shows the field that decided, be it the FourCC, the DXGI number, the masks or the
  // flags. Masks are little-endian, so red at 0xFF is the first byte and gives Rgba32, while red
  // at 0xFF0000 is the third and gives Bgra32. Alpha goes by its mask and not by the alpha flag:
  // flags 0x40 with mask 0xFF000000 are Bgra32, but with mask 0 they are Other.
  const struct {
    const char* name;
    DdsHeaders headers;
    DdsFormat format;
    std::string described;
  } cases[] = {
      {"DXT1", WithFormat(FourCC("DXT1"), 0), DdsFormat::BC1, "DXT1 (BC1)"},
      {"DXT3", WithFormat(FourCC("DXT3"), 0), DdsFormat::BC2, "DXT3 (BC2)"},
      {"DXT5", WithFormat(FourCC("DXT5"), 0), DdsFormat::BC3, "DXT5 (BC3)"},
      {"ATI1", WithFormat(FourCC("ATI1"), 0), DdsFormat::BC4, "BC4 (ATI1)"},
      {"BC4U", WithFormat(FourCC("BC4U"), 0), DdsFormat::BC4, "BC4 (ATI1)"},
      {"ATI2", WithFormat(FourCC("ATI2"), 0), DdsFormat::BC5, "BC5 (ATI2)"},
      {"BC5U", WithFormat(FourCC("BC5U"), 0), DdsFormat::BC5, "BC5 (ATI2)"},
      {"ATI2 with a junk bit count", junkBits, DdsFormat::BC5, "BC5 (ATI2)"},
      {"DXT2, premultiplied", WithFormat(FourCC("DXT2"), 0), DdsFormat::Other, "FourCC DXT2"},
      {"DXT4, premultiplied", WithFormat(FourCC("DXT4"), 0), DdsFormat::Other, "FourCC DXT4"},
      {"BC4S, signed", WithFormat(FourCC("BC4S"), 0), DdsFormat::Other, "FourCC BC4S"},
      {"BC5S, signed", WithFormat(FourCC("BC5S"), 0), DdsFormat::Other, "FourCC BC5S"},
      {"FourCC 0", WithFormat(0, 71), DdsFormat::Other, "FourCC 0x00000000"},
      {"FourCC without its flag", fourCCWithoutFlag, DdsFormat::Other, "pixel format flags 0x0"},
      {"DX10 70", WithFormat(dx10, 70), DdsFormat::BC1, "DXT1 (BC1)"},
      {"DX10 71", WithFormat(dx10, 71), DdsFormat::BC1, "DXT1 (BC1)"},
      {"DX10 72", WithFormat(dx10, 72), DdsFormat::BC1, "DXT1 (BC1)"},
      {"DX10 73", WithFormat(dx10, 73), DdsFormat::BC2, "DXT3 (BC2)"},
      {"DX10 74", WithFormat(dx10, 74), DdsFormat::BC2, "DXT3 (BC2)"},
      {"DX10 75", WithFormat(dx10, 75), DdsFormat::BC2, "DXT3 (BC2)"},
      {"DX10 76", WithFormat(dx10, 76), DdsFormat::BC3, "DXT5 (BC3)"},
      {"DX10 77", WithFormat(dx10, 77), DdsFormat::BC3, "DXT5 (BC3)"},
      {"DX10 78", WithFormat(dx10, 78), DdsFormat::BC3, "DXT5 (BC3)"},
      {"DX10 79", WithFormat(dx10, 79), DdsFormat::BC4, "BC4 (ATI1)"},
      {"DX10 80", WithFormat(dx10, 80), DdsFormat::BC4, "BC4 (ATI1)"},
      {"DX10 81, signed", WithFormat(dx10, 81), DdsFormat::Other, "DXGI format 81"},
      {"DX10 82", WithFormat(dx10, 82), DdsFormat::BC5, "BC5 (ATI2)"},
      {"DX10 83", WithFormat(dx10, 83), DdsFormat::BC5, "BC5 (ATI2)"},
      {"DX10 84, signed", WithFormat(dx10, 84), DdsFormat::Other, "DXGI format 84"},
      {"DX10 95, BC6H", WithFormat(dx10, 95), DdsFormat::Other, "DXGI format 95"},
      {"DX10 97", WithFormat(dx10, 97), DdsFormat::BC7, "BC7"},
      {"DX10 98", WithFormat(dx10, 98), DdsFormat::BC7, "BC7"},
      {"DX10 99", WithFormat(dx10, 99), DdsFormat::BC7, "BC7"},
      {"DX10 27", WithFormat(dx10, 27), DdsFormat::Rgba32, "32-bit RGBA"},
      {"DX10 28", WithFormat(dx10, 28), DdsFormat::Rgba32, "32-bit RGBA"},
      {"DX10 29", WithFormat(dx10, 29), DdsFormat::Rgba32, "32-bit RGBA"},
      {"DX10 87", WithFormat(dx10, 87), DdsFormat::Bgra32, "32-bit BGRA"},
      {"DX10 90", WithFormat(dx10, 90), DdsFormat::Bgra32, "32-bit BGRA"},
      {"DX10 91", WithFormat(dx10, 91), DdsFormat::Bgra32, "32-bit BGRA"},
      {"DX10 88, no alpha", WithFormat(dx10, 88), DdsFormat::Other, "DXGI format 88"},
      {"masks R G B A", WithMasks(0x41, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000), DdsFormat::Rgba32, "32-bit RGBA"},
      {"masks B G R A", WithMasks(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), DdsFormat::Bgra32, "32-bit BGRA"},
      {"masks B G R A, no alpha flag", WithMasks(0x40, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), DdsFormat::Bgra32,
       "32-bit BGRA"},
      {"R G B A with a FourCC left in", rgbaWithFourCC, DdsFormat::Rgba32, "32-bit RGBA"},
      {"masks B G R X", WithMasks(0x40, 32, 0xFF0000, 0xFF00, 0xFF, 0), DdsFormat::Other,
       "uncompressed 32-bit with masks R 00FF0000 G 0000FF00 B 000000FF A 00000000"},
      {"24-bit", WithMasks(0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0), DdsFormat::Other,
       "uncompressed 24-bit with masks R 00FF0000 G 0000FF00 B 000000FF A 00000000"},
      {"R G B A masks at 24 bits", WithMasks(0x41, 24, 0xFF, 0xFF00, 0xFF0000, 0xFF000000), DdsFormat::Other,
       "uncompressed 24-bit with masks R 000000FF G 0000FF00 B 00FF0000 A FF000000"},
      {"16-bit A R G B", WithMasks(0x41, 16, 0xF00, 0xF0, 0xF, 0xF000), DdsFormat::Other,
       "uncompressed 16-bit with masks R 00000F00 G 000000F0 B 0000000F A 0000F000"},
      {"luminance only", WithMasks(0x20000, 8, 0xFF, 0, 0, 0), DdsFormat::Other, "pixel format flags 0x20000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both functions get the same headers, so a format added to one and forgotten in the other
    // fails here.
    EXPECT_EQ(FormatOf(c.headers), c.format);
    EXPECT_EQ(DescribeFormat(c.headers), c.described);
  }
}

TEST(DdsFormatOf, MoreThanOneImageIsNamed) {
  DdsHeaders cube = WithFormat(FourCC("DXT1"), 0);
  cube.header.dwCaps2 = 0xFE00;  // DDSCAPS2_CUBEMAP and its six faces
  DdsHeaders volume = WithFormat(FourCC("DXT1"), 0);
  volume.header.dwCaps2 = 0x200000;
  // The arguments follow the field order of the DX10 header, after the DXGI format: resource
  // dimension, misc flag, array size. In the cases below, dimension 3 is a 2D texture and 4 a
  // volume, and misc flag 4 marks a cube map.
  const auto dx10 = [](uint32_t dimension, uint32_t miscFlag, uint32_t arraySize) {
    DdsHeaders h = WithFormat(FourCC("DX10"), 98);
    h.dx10 = {98, dimension, miscFlag, arraySize, 0};
    return h;
  };
  // Array size 0 is treated like 1, as a single texture, and an array is reported from its size,
  // here 6. The cube map and volume cases cover both ways of declaring them: the dwCaps2 bits of
  // the main header and the fields of the DX10 header.
  const struct {
    const char* name;
    DdsHeaders headers;
    std::string described;
  } cases[] = {
      {"one texture", WithFormat(FourCC("DXT1"), 0), ""},
      {"one DX10 texture", dx10(3, 0, 1), ""},
      {"DX10, array size 0", dx10(3, 0, 0), ""},
      {"cube map", cube, "a cube map"},
      {"DX10 cube map", dx10(3, 4, 1), "a cube map"},
      {"volume", volume, "a volume texture"},
      {"DX10 volume", dx10(4, 0, 1), "a volume texture"},
      {"DX10 array", dx10(3, 0, 6), "an array of 6 textures"},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribeMultipleImages(c.headers), c.described) << c.name;
}

TEST(DdsMipLevelSize, BlocksOrPixelsByFormat) {
  struct Case {
    DdsFormat format;
    int32_t height, width;
    uint64_t expected;
  };
  // Block formats round each side up to 4-pixel blocks: BC3 at 5x5 is 2 x 2 x 16 = 64. The 32-bit
  // formats count pixels without rounding: 3 x 5 x 4 = 60. Other is sized like a 16-byte block
  // format. The two largest cases share the count 65535 x 65536 = 4294901760, which fits in 32
  // bits although the byte sizes do not.
  const Case cases[] = {
      {DdsFormat::BC1, 0, 0, 8},  // below one block counts one block
      {DdsFormat::BC3, 0, 0, 16},
      {DdsFormat::BC3, 5, 5, 64},  // 2 x 2 blocks
      {DdsFormat::BC4, 4, 4, 8},
      {DdsFormat::BC2, 4, 4, 16},
      {DdsFormat::BC5, 4, 4, 16},
      {DdsFormat::BC7, 4, 4, 16},
      {DdsFormat::Other, 4, 4, 16},
      {DdsFormat::BC1, 8, 16, 64},  // 2 rows x 4 columns
      {DdsFormat::BC1, -8, -1, 8},  // negative sizes count one block
      {DdsFormat::Rgba32, 0, 0, 4},  // below one pixel counts one pixel
      {DdsFormat::Rgba32, 3, 5, 60},
      {DdsFormat::Bgra32, 1, 2, 8},
      {DdsFormat::BC1, 262140, 262144, 4294901760ull * 8},  // 65535 x 65536 blocks still count
      {DdsFormat::Rgba32, 65535, 65536, 4294901760ull * 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MipLevelSize(c.format, c.height, c.width), c.expected)
        << static_cast<int>(c.format) << " " << c.height << "x" << c.width;
  }
}

TEST(DdsMipLevelSize, CountBeyond32BitsIsRefused) {
  // This is 65536 x 65537 blocks, one row of blocks past 2^32. The function takes height before
  // width, but the message prints width first, so the numbers appear swapped against the call.
  EXPECT_EQ(test::ErrorOf([&] { MipLevelSize(DdsFormat::BC1, 262144, 262148); }),
            "Mip level too large: 262148 x 262144 pixels");
  // Rounding this height up by adding 3 would overflow int32_t, so the sum has to be wider. The
  // message still shows the height as given, not as rounded.
  EXPECT_EQ(test::ErrorOf([&] { MipLevelSize(DdsFormat::BC1, std::numeric_limits<int32_t>::max(), 8192); }),
            "Mip level too large: 8192 x 2147483647 pixels");
  // The limit applies to pixels here: 65536 x 65536 is exactly 2^32, one more than 32 bits can
  // hold. As blocks the same sides would be far below it.
  EXPECT_EQ(test::ErrorOf([&] { MipLevelSize(DdsFormat::Rgba32, 65536, 65536); }),
            "Mip level too large: 65536 x 65536 pixels");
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
    // Set for both FourCCs. In the DXT5 pass these values must not reach the file, which the size
    // check and the comparison after reading back confirm.
    headers.dx10 = {98, 3, 5, 1, 7};
    const Bytes written = Written(headers);
    // Size() and the writer have to agree, because the pixels are placed right after the written
    // bytes and the reader must look for them there.
    ASSERT_EQ(written.size(), headers.Size());
    ASSERT_EQ(written.size(), fourCC == FourCC("DX10") ? 148u : 128u);
    if (fourCC == FourCC("DX10")) {
      const uint32_t header10[] = {98, 3, 5, 1, 7};
      for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(test::Get32(written, 128 + 4 * i), header10[i]);
    } else {
      // Reading a file without a DX10 header leaves this part at its defaults, so the expected
      // headers must be cleared or the comparison below would fail.
      headers.dx10 = {};  // not in the file
    }

    const Bytes pixels = test::Pattern(16, 9);  // one BC7 or DXT5 block
    const Bytes file = test::Concat({written, pixels});
    const DdsFile read = ReadDdsFile(file, "x.dds");
    EXPECT_EQ(read.headers, headers);
    EXPECT_EQ(Of(read.pixels), pixels);
  }
}

// The pixel data as read: every byte after the headers, whatever the
// headers declare; what they hold is decided by the caller.
TEST(DdsRead, PixelDataAreEverythingAfterTheHeaders) {
  struct Case {
    const char* name;
    uint32_t fourCC, pfFlags, width, height, mips, dxgi;
    size_t dataSize;
  };
  // The levels of a 16x8 DXT1 image with 5 mips take 104 bytes, so 124 is a surplus and 10 is too
  // few; both come back unchanged. The huge sizes would fail if the reader calculated or allocated
  // anything from them, yet the 8 bytes present are returned.
  const Case cases[] = {
      {"DXT1 16x8, 5 levels and a surplus", FourCC("DXT1"), 4, 16, 8, 5, 0, 124},
      {"fewer bytes than the levels", FourCC("DXT1"), 4, 16, 8, 5, 0, 10},
      {"mip count 0", FourCC("DXT1"), 4, 16, 8, 0, 0, 40},
      {"uncompressed", 0, 0x41, 4, 4, 1, 0, 70},
      // The FourCC flag is not set: a "DX10" left in the field brings no DX10
      // header, and the pixels start right after the main one.
      {"uncompressed with a stale DX10 FourCC", FourCC("DX10"), 0x41, 4, 4, 1, 0, 64},
      {"DX10 BC7", FourCC("DX10"), 4, 8, 8, 2, 98, 90},
      {"no pixel data", FourCC("DX10"), 4, 8, 8, 2, 98, 0},
      {"huge declared sizes", FourCC("DXT1"), 4, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes data = test::Pattern(c.dataSize, 3);
    const Bytes file = test::DdsFile(c.fourCC, c.pfFlags, c.width, c.height, c.mips, data, c.dxgi);
    const DdsFile dds = ReadDdsFile(file, "in.dds");
    // Checks where the headers end as well: reading a DX10 header where there is none would
    // swallow the first 20 bytes of the pixels.
    EXPECT_EQ(Of(dds.pixels), data);
    // Headers written again and the pixels make the file.
    EXPECT_EQ(test::Concat({Written(dds.headers), Of(dds.pixels)}), file);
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
  // Element 8, because dwReserved1 is an array of bytes that starts at file byte 32: 40 - 32 = 8.
  EXPECT_EQ(dds.headers.header.dwReserved1[8], 'Q');
  EXPECT_EQ(dds.headers.header.dwCaps4, 0xCAFEu);
  EXPECT_EQ(dds.headers.header.ddspf.dwFourCC, FourCC("DXT5"));
  // Everything but the magic is written back as it was read.
  const Bytes again = Written(dds.headers);
  // The comparison runs from byte 4, after the magic, to the end of the 128-byte header. A dwSize
  // of 100 therefore goes back as 100 and is not corrected on writing.
  EXPECT_EQ(Bytes(again.begin() + 4, again.end()), Bytes(file.begin() + 4, file.begin() + 128));
}

// A file shorter than its headers is refused with its name.
TEST(DdsRead, FilesShorterThanTheirHeadersFail) {
  const Bytes dxt1 = test::DdsFile(FourCC("DXT1"), 4, 16, 8, 5, test::Pattern(104, 0));
  const Bytes dx10 = test::DdsFile(FourCC("DX10"), 4, 4, 4, 0, {}, 98);  // no levels: the headers only
  // Each cut lies at a boundary: 127 is one byte short of the main header, 128 is complete except
  // that its FourCC calls for 20 more bytes, and 147 is one short of those. A partly present DX10
  // header is refused, not filled up with defaults.
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"empty", {}},
      {"shorter than the header", Bytes(dxt1.begin(), dxt1.begin() + 127)},
      {"no DX10 header", Bytes(dx10.begin(), dx10.begin() + 128)},
      {"ends inside the DX10 header", Bytes(dx10.begin(), dx10.begin() + 147)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::ErrorOf([&] { ReadDdsFile(c.file, "in.dds"); }), "DDS file \"in.dds\" ends inside its headers");
  }
  // At exactly 148 bytes the headers are complete, so having no pixel data is no error. This fixes
  // the other side of the limit tested above.
  EXPECT_EQ(ReadDdsFile(dx10, "in.dds").headers.dx10.dxgiFormat, 98u);  // the whole file reads
}

// What a file is when it is no DDS image: told from its first bytes, or
// from being text; nothing to say about a DDS that holds its headers.
TEST(DdsDescribeNotDds, SaysWhatTheFileIs) {
  const Bytes dxt1 = test::DdsFile(FourCC("DXT1"), 4, 4, 4, 1, test::Pattern(8, 0));
  const Bytes dx10 = test::DdsFile(FourCC("DX10"), 4, 4, 4, 1, test::Pattern(16, 0), 98);
  // The zero bytes keep these samples from passing as text, so the magic has to decide. They also
  // leave every sample shorter than 128 bytes, which shows that a known image is named as such and
  // not reported as a DDS cut short.
  const auto image = [](std::string_view magic) { return test::Concat({test::ToBytes(magic), Bytes(64, 0)}); };
  const std::string notDds = ", not a DDS image";
  // Being cut short is said of files that begin with the DDS magic, and the length needed depends
  // on what can be read: 127 bytes are measured against 128, but 140 bytes already hold the "DX10"
  // FourCC and are measured against 148. Text may begin with "BM" and still be text. Line breaks,
  // tabs and form feeds are accepted in it, while \x01 is not, nor is a lone 0xC3, which starts a
  // two-byte UTF-8 character and lacks its second byte. The TIFF magics need an explicit length
  // because they contain a zero byte, at which a plain literal would end.
  const struct {
    const char* name;
    Bytes file;
    std::string described;
  } cases[] = {
      {"a DDS", dxt1, ""},
      {"a DDS with its DX10 header", dx10, ""},
      {"a DDS of its headers alone", Bytes(dxt1.begin(), dxt1.begin() + 128), ""},
      {"a 32-bit DDS of its headers alone, a stale DX10 FourCC in them",
       test::DdsFile(FourCC("DX10"), 0x41, 4, 4, 1, {}), ""},
      {"empty", {}, "is empty"},
      {"cut inside the header", Bytes(dxt1.begin(), dxt1.begin() + 127),
       "is cut short: its 127 bytes end inside the DDS headers (128 bytes)"},
      {"cut inside the DX10 header", Bytes(dx10.begin(), dx10.begin() + 140),
       "is cut short: its 140 bytes end inside the DDS headers (148 bytes)"},
      {"the magic alone", test::ToBytes("DDS "), "is cut short: its 4 bytes end inside the DDS headers (128 bytes)"},
      {"PNG", image("\x89PNG\r\n\x1A\n"), "is a PNG image" + notDds},
      {"JPEG", image("\xFF\xD8\xFF\xE0"), "is a JPEG image" + notDds},
      {"GIF", image("GIF89a"), "is a GIF image" + notDds},
      {"BMP", image("BM"), "is a BMP image" + notDds},
      {"Photoshop", image("8BPS"), "is a Photoshop image" + notDds},
      {"TIFF, little-endian", image(std::string_view("II*\0", 4)), "is a TIFF image" + notDds},
      {"TIFF, big-endian", image(std::string_view("MM\0*", 4)), "is a TIFF image" + notDds},
      {"text", test::ToBytes("BMP files go here\r\n\tand \xC3\xA9\f"), "is a text file" + notDds},
      {"UTF-8 text with its mark", test::ToBytes("\xEF\xBB\xBFx"), "is a text file" + notDds},
      {"UTF-16 text", {0xFF, 0xFE, 'x', 0}, "is a text file" + notDds},
      {"a control character", test::ToBytes("text\x01"), "is not a DDS image: it does not begin with \"DDS \""},
      {"not UTF-8", {'a', 0xC3}, "is not a DDS image: it does not begin with \"DDS \""},
      {"a wrong magic", test::Concat({test::ToBytes("XDS "), Bytes(dxt1.begin() + 4, dxt1.end())}),
       "is not a DDS image: it does not begin with \"DDS \""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole text is compared, so a change in wording, in the byte counts or in the order of
    // the checks shows up here.
    EXPECT_EQ(DescribeNotDds(c.file), c.described);
  }
}

}  // namespace
}  // namespace korvath
