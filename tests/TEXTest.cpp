/*
 * Checks the conversion of TEX textures to DDS files and back. A table of texture kinds feeds both
 * directions: each row is built into a TEX in memory, and the DDS expected from the export is
 * assembled separately from the same pixel levels. Import takes the original TEX and the path of a
 * DDS and puts the rebuilt texture into a destination stream. Data that is not a TEX is no error,
 * giving false on export and a plain copy on import, whereas damaged or mismatched input throws
 * and must leave no output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "TexFixtures.h"
#include "formats/TEX.h"
#include "util/Error.h"

namespace korvath {
namespace {

using test::Bytes;
using test::FourCC;
using test::TempDir;
using test::TexDesc;

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Levels of the uncompressed code 7: four bytes a pixel.
std::vector<Bytes> RGBALevels(int32_t width, int32_t height, int mips) {
  std::vector<Bytes> levels;
  // Halving can reach 0 on the shorter side before the last level, so each side counts as at least
  // 1. A 2 x 2 texture with two levels gives 16 and 4 bytes.
  for (int i = 0; i < mips; ++i, width /= 2, height /= 2)
    levels.push_back(test::Pattern(static_cast<size_t>(std::max(width, 1) * std::max(height, 1) * 4), 5));
  return levels;
}

// One texture of each kind the export knows, plus an unknown code.
struct KindCase {
  uint8_t code;
  uint32_t width, height;
  int mips;
  uint32_t blockBytes;  // 0: uncompressed RGBA
  // Serves as a cross-check on the level helpers, which feed both the TEX and the expected file.
  // For code 19 at 16 x 8 the levels take 64 + 16 + 8 + 8 + 8 = 104 bytes, since a level smaller
  // than a 4 x 4 block still takes a whole one, and the 128-byte header makes it 232.
  size_t fileSize;
  // What the DDS header holds beyond the fresh defaults, width, height and mip count.
  uint32_t flags, fourCC, pfFlags, caps;
};
const KindCase kKinds[] = {
    {7, 8, 4, 2, 0, 128 + 128 + 32, 0x81007, 0, 0x41, 0x401008},
    {19, 16, 8, 5, 8, 232, 0x1007, FourCC("DXT1"), 4, 0x1000},
    {21, 8, 8, 2, 16, 128 + 80, 0x1007, FourCC("DXT3"), 4, 0x1000},
    {25, 8, 8, 2, 8, 128 + 40, 0x1007, FourCC("ATI1"), 4, 0x1000},
    {31, 8, 8, 2, 16, 128 + 80, 0x1007, FourCC("ATI2"), 4, 0x1000},
    {42, 8, 8, 2, 16, 128 + 80, 0x1007, FourCC("DXT5"), 4, 0x1000},
    {48, 8, 8, 2, 16, 148 + 80, 0x1007, FourCC("DX10"), 4, 0x1000},
    {23, 8, 8, 2, 16, 128 + 80, 0x1007, 0, 4, 0x1000},  // unknown: FourCC 0, 16 bytes a block
};

// The filler count is handed to the TEX builder for bytes ahead of the first level. The round trip
// sets it to see that import keeps them.
TexDesc DescOf(const KindCase& k, size_t filler = 0) {
  auto levels = k.blockBytes ? test::BlockLevels(k.blockBytes, static_cast<int32_t>(k.width),
                                                 static_cast<int32_t>(k.height), k.mips)
                             : RGBALevels(static_cast<int32_t>(k.width), static_cast<int32_t>(k.height), k.mips);
  return {k.code, k.width, k.height, std::move(levels), filler};
}

// The DDS file the export must write for a texture of this kind.
Bytes ExpectedDDS(const KindCase& k, const std::vector<Bytes>& levels) {
  // Whatever is not set below keeps its fresh default, so an export that changes another header
  // field makes the comparison fail.
  Bytes b = test::FreshDDSHeader();
  test::Set32(b, test::kFlags, k.flags);
  test::Set32(b, test::kHeight, k.height);
  test::Set32(b, test::kWidth, k.width);
  test::Set32(b, test::kMipMapCount, static_cast<uint32_t>(k.mips));
  test::Set32(b, test::kPfFlags, k.pfFlags);
  test::Set32(b, test::kFourCC, k.fourCC);
  test::Set32(b, test::kCaps, k.caps);
  const Bytes pixels = Concat(levels);
  if (k.blockBytes == 0) {
    // For uncompressed data this field holds the bytes of all levels together, 128 + 32 = 160 for
    // code 7, not those of one row or of the top level.
    test::Set32(b, test::kPitchOrLinearSize, static_cast<uint32_t>(pixels.size()));
    test::Set32(b, test::kRGBBitCount, 32);
    test::Set32(b, test::kRBitMask, 0xFF);
    test::Set32(b, test::kGBitMask, 0xFF00);
    test::Set32(b, test::kBBitMask, 0xFF0000);
    test::Set32(b, test::kABitMask, 0xFF000000);
  }
  if (k.fourCC == FourCC("DX10")) {
    // These five values add 20 bytes between header and pixels, which is why the pixels of code 48
    // start at 148 instead of 128.
    for (uint32_t v : {98u, 3u, 0u, 1u, 0u}) test::Put32(b, v);  // BC7_UNORM, 2D, MiscFlag, ArraySize, MiscFlags2
  }
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

Bytes Export(const Bytes& tex, const std::string& path, test::TRecordingConsole& console) {
  TMemoryStream stream(tex);
  EXPECT_TRUE(ExportTEX(stream, path, console));
  return test::ReadFileBytes(path);
}

TEST(TEXExport, WritesTheDDSOfEveryKind) {
  TempDir dir;
  for (const KindCase& k : kKinds) {
    SCOPED_TRACE("code " + std::to_string(k.code));
    const TexDesc desc = DescOf(k);
    // A fresh console for each kind ties a message to the texture that caused it. The unknown code
    // is reported but still exported in full.
    test::TRecordingConsole console;
    const Bytes dds = Export(test::MakeTex(desc), dir / "out.dds", console);
    EXPECT_EQ(dds.size(), k.fileSize);
    EXPECT_EQ(dds, ExpectedDDS(k, desc.levels));
    if (k.code == 23) {
      EXPECT_EQ(console.messages, std::vector<std::string>{"ERROR: Unknown format (\"23\")"});
    } else {
      EXPECT_TRUE(console.messages.empty());
    }
    EXPECT_TRUE(console.lines.empty());
  }
}

TEST(TEXExport, ReadsEachLevelFromItsOwnOffset) {
  // Two DXT1 levels with junk before the first and between the two.
  const std::vector<Bytes> levels = test::BlockLevels(8, 8, 8, 2);
  Bytes tex = test::MakeTex({19, 8, 8, levels, 3});
  const size_t secondLevel = tex.size() - levels[1].size();
  tex.insert(tex.begin() + static_cast<long>(secondLevel), {0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
  // The offset of level i lies at 16 + 8 * i, so this one belongs to the second level. It moves by
  // the five inserted bytes; a reader that took the levels as contiguous would pick up the 0xEE
  // bytes.
  test::Set32(tex, 16 + 8, static_cast<uint32_t>(secondLevel + 5));

  TempDir dir;
  test::TRecordingConsole console;
  const Bytes dds = Export(tex, dir / "out.dds", console);
  EXPECT_EQ(Bytes(dds.begin() + 128, dds.end()), Concat(levels));
}

// Block formats with no levels export as a bare header, 128 bytes or 148 with the DX10 part, while
// the uncompressed format throws and must not leave a file behind.
TEST(TEXExport, NoMipLevelsGiveAHeaderOnlyFileExceptForRGBA) {
  TempDir dir;
  test::TRecordingConsole console;
  for (auto [code, size] : {std::pair{uint8_t{19}, size_t{128}}, std::pair{uint8_t{48}, size_t{148}}}) {
    EXPECT_EQ(Export(test::MakeTex({code, 16, 8, {}}), dir / "out.dds", console).size(), size) << int{code};
  }
  TMemoryStream rgba(test::MakeTex({7, 16, 8, {}}));
  const std::string path = dir / "rgba.dds";
  EXPECT_EQ(test::ErrorOf([&] { ExportTEX(rgba, path, console); }),
            "Cannot convert \"" + path + "\": the texture has no mip levels");
  EXPECT_FALSE(platform::FileExists(path));
}

TEST(TEXExport, NotATexWritesNothing) {
  TempDir dir;
  test::TRecordingConsole console;
  // Both altered copies start from a good texture, so the signature alone decides: the letters
  // match by case and the fourth byte must be zero. Input too short to hold a signature gives
  // false as well, not a read error.
  Bytes tex = test::MakeTex({19, 4, 4, test::BlockLevels(8, 4, 4, 1)});
  Bytes nonZeroFourth = tex, lowerCase = tex;
  nonZeroFourth[3] = ' ';
  std::copy_n("tex", 3, lowerCase.begin());
  for (const Bytes& b : {nonZeroFourth, lowerCase, Bytes{'T', 'E'}, Bytes{}}) {
    TMemoryStream stream(b);
    EXPECT_FALSE(ExportTEX(stream, dir / "out.dds", console));
    EXPECT_FALSE(platform::FileExists(dir / "out.dds"));
  }
}

TEST(TEXExport, FailuresWriteNoFile) {
  TempDir dir;
  test::TRecordingConsole console;
  struct Case {
    const char* name;
    Bytes tex;
    std::string path, message;
  };
  Bytes shortDXT1 = test::MakeTex({19, 16, 8, test::BlockLevels(8, 16, 8, 5)});
  shortDXT1.pop_back();
  Bytes rgbaPastEnd = test::MakeTex({7, 2, 2, RGBALevels(2, 2, 1)});
  test::Set32(rgbaPastEnd, 16, static_cast<uint32_t>(rgbaPastEnd.size() + 1));
  Bytes levelPastEnd = test::MakeTex({42, 4, 4, test::BlockLevels(16, 4, 4, 1)});
  // Read as signed this offset is -16, and in 32 bits adding the 16-byte level wraps to exactly 0.
  // Neither may pass for a place inside the file.
  test::Set32(levelPastEnd, 16, 0xFFFFFFF0);
  const Case cases[] = {
      {"last level cut short", shortDXT1, dir / "a.dds", "Stream read error"},
      {"level offset far past the end", levelPastEnd, dir / "b.dds", "Stream read error"},
      {"RGBA offset past the end", rgbaPastEnd, dir / "c.dds", "Stream read error"},
      {"folder missing", test::MakeTex({19, 4, 4, test::BlockLevels(8, 4, 4, 1)}), dir / "none/d.dds",
       "Cannot create file \"" + dir / "none/d.dds" + "\". "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream stream(c.tex);
    // A search that may only match at index 0 is a prefix test. The folder case needs it, because
    // a reason follows the fixed text.
    EXPECT_EQ(test::ErrorOf([&] { ExportTEX(stream, c.path, console); }).rfind(c.message, 0), 0u);
    EXPECT_FALSE(platform::FileExists(c.path));
  }
}

// Export, then import the unchanged DDS: the TEX comes back byte for byte,
// including whatever lies between the mip table and the first level.
TEST(TEXImport, UnchangedDDSGivesTheTexBack) {
  TempDir dir;
  for (const KindCase& k : kKinds) {
    SCOPED_TRACE("code " + std::to_string(k.code));
    const Bytes tex = test::MakeTex(DescOf(k, 6));
    test::TRecordingConsole console;
    Export(tex, dir / "out.dds", console);

    TMemoryStream stream(tex), dest;
    // The result is the size of the texture written. Code 23 makes the trip too, so a DDS with
    // FourCC 0 must be accepted for a texture whose code is unknown.
    EXPECT_EQ(ImportTEX(stream, dest, dir / "out.dds"), static_cast<int32_t>(tex.size()));
    EXPECT_EQ(dest.Bytes(), tex);
  }
}

// The same pixel format under its DX10 name loads like the exported form.
TEST(TEXImport, AcceptsTheDX10FormOfTheSameFormat) {
  struct Case {
    uint8_t code;
    uint32_t dxgi;
  };
  // These DXGI numbers name the same pixel layouts as the exported headers: 71 is BC1, the DXT1
  // block, 77 is BC3, the DXT5 block, and 28 is 8-bit RGBA. Only the header form changes, so the
  // texture must come back unchanged.
  const Case cases[] = {{19, 71}, {21, 74}, {25, 80}, {31, 83}, {42, 77}, {48, 98}, {7, 28}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    // The search result is used without a check, so a code listed above must have its row in the
    // kinds table.
    const KindCase& k = *std::find_if(std::begin(kKinds), std::end(kKinds), [&](auto& x) { return x.code == c.code; });
    const TexDesc desc = DescOf(k);
    const Bytes tex = test::MakeTex(desc);
    test::WriteFileBytes(dir / "in.dds", test::DDSFile(FourCC("DX10"), 4, k.width, k.height,
                                                       static_cast<uint32_t>(k.mips), Concat(desc.levels), c.dxgi));
    TMemoryStream stream(tex), dest;
    ImportTEX(stream, dest, dir / "in.dds");
    EXPECT_EQ(dest.Bytes(), tex);
  }
}

// A DDS that does not fit its texture is refused with every difference named,
// and nothing is written.
TEST(TEXImport, RefusesADDSThatDoesNotFit) {
  const auto dxt1 = [](uint32_t w, uint32_t h, int mips) {
    return test::DDSFile(FourCC("DXT1"), 4, w, h, static_cast<uint32_t>(mips),
                         Concat(test::BlockLevels(8, static_cast<int32_t>(w), static_cast<int32_t>(h), mips)));
  };
  const Bytes dxt1Pixels = Concat(test::BlockLevels(8, 16, 8, 5));  // 104 bytes
  const Bytes dxt1Tex = test::MakeTex({19, 16, 8, test::BlockLevels(8, 16, 8, 5)});
  const Bytes rgbaPixels = Concat(RGBALevels(2, 2, 2));  // 20 bytes
  const Bytes rgbaTex = test::MakeTex({7, 2, 2, RGBALevels(2, 2, 2)});
  // Uncompressed 32-bit, 2 x 2 with 2 levels, R and B at these masks.
  const auto rgba = [](uint32_t rMask, uint32_t bMask, const Bytes& pixels) {
    // With FourCC 0 the masks decide the channel order: swapping R and B turns the accepted RGBA
    // into the refused BGRA, though bit count and data size agree.
    Bytes b = test::DDSFile(0, 0x41, 2, 2, 2, pixels);
    test::Set32(b, test::kRGBBitCount, 32);
    test::Set32(b, test::kRBitMask, rMask);
    test::Set32(b, test::kGBitMask, 0xFF00);
    test::Set32(b, test::kBBitMask, bMask);
    test::Set32(b, test::kABitMask, 0xFF000000);
    return b;
  };

  struct Case {
    const char* name;
    Bytes tex;
    Bytes dds;
    // Differences are joined in the order width, height, mip count. The pixel byte count is named
    // only when the header fits: the 32-wide file also carries more pixels than the texture needs,
    // yet its message gives the width alone.
    std::string differs;
  };
  const Case cases[] = {
      {"wider", dxt1Tex, dxt1(32, 8, 5), "width 32 (the texture has 16)"},
      {"higher", dxt1Tex, dxt1(16, 16, 5), "height 16 (the texture has 8)"},
      {"fewer levels", dxt1Tex, dxt1(16, 8, 4), "mip map count 4 (the texture has 5)"},
      {"several at once", dxt1Tex, dxt1(8, 4, 3),
       "width 8 (the texture has 16), height 4 (the texture has 8), mip map count 3 (the texture has 5)"},
      {"DXT5 for DXT1", dxt1Tex,
       test::DDSFile(FourCC("DXT5"), 4, 16, 8, 5, Concat(test::BlockLevels(16, 16, 8, 5))),
       "pixel format DXT5 (the texture has DXT1)"},
      {"BC3 for DXT1", dxt1Tex,
       test::DDSFile(FourCC("DX10"), 4, 16, 8, 5, Concat(test::BlockLevels(16, 16, 8, 5)), 77),
       "pixel format DXGI format 77 (the texture has DXT1)"},
      {"negative mip count, loaded whole", dxt1Tex, test::DDSFile(FourCC("DXT1"), 5, 16, 8, 0xFFFFFFFF, dxt1Pixels),
       "mip map count -1 (the texture has 5)"},
      {"pixel data one byte short", dxt1Tex,
       test::DDSFile(FourCC("DXT1"), 5, 16, 8, 5, Bytes(dxt1Pixels.begin(), dxt1Pixels.end() - 1)),
       "103 bytes of pixel data (the texture needs 104)"},
      {"pixel data one byte long", dxt1Tex, test::DDSFile(FourCC("DXT1"), 5, 16, 8, 5, Concat({dxt1Pixels, {0}})),
       "105 bytes of pixel data (the texture needs 104)"},
      {"BGRA for RGBA", rgbaTex, rgba(0xFF0000, 0xFF, rgbaPixels),
       "pixel format uncompressed 32-bit with masks R 00FF0000 G 0000FF00 B 000000FF A FF000000 (the texture has 32-bit "
       "RGBA)"},
      {"RGBA one byte short", rgbaTex, rgba(0xFF, 0xFF0000, Bytes(rgbaPixels.begin(), rgbaPixels.end() - 1)),
       "19 bytes of pixel data (the texture needs 20)"},
      {"DXT1 for an unknown code", test::MakeTex({23, 16, 8, test::BlockLevels(16, 16, 8, 5)}),
       test::DDSFile(FourCC("DXT1"), 4, 16, 8, 5, dxt1Pixels), "pixel format DXT1 (the texture has format code 23)"},
  };
  TempDir dir;
  const std::string path = dir / "in.dds";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFileBytes(path, c.dds);
    TMemoryStream stream(c.tex), dest;
    EXPECT_EQ(test::ErrorOf([&] { ImportTEX(stream, dest, path); }),
              "DDS file \"" + path + "\" does not fit its texture: " + c.differs);
    EXPECT_EQ(dest.Size(), 0);
  }
}

TEST(TEXImport, FailuresWriteNothing) {
  TempDir dir;
  const std::string dds = dir / "in.dds";
  const Bytes goodTex = test::MakeTex({19, 16, 8, test::BlockLevels(8, 16, 8, 5)});
  test::TRecordingConsole console;
  Export(goodTex, dds, console);
  Bytes firstPastEnd = goodTex;
  test::Set32(firstPastEnd, 16, static_cast<uint32_t>(goodTex.size() + 1));
  Bytes truncatedDDS = test::ReadFileBytes(dds);
  // One byte less in an exported file is a read error, whereas the short DXT1 file of the misfit
  // test, built with pixel format flags 5 instead of 4, loads and is refused for its byte count.
  truncatedDDS.pop_back();
  test::WriteFileBytes(dir / "short.dds", truncatedDDS);

  struct Case {
    const char* name;
    Bytes tex;
    std::string path, message;
  };
  const Case cases[] = {
      {"no mip levels", test::MakeTex({19, 16, 8, {}}), dds,
       "Cannot convert \"" + dds + "\": the texture has no mip levels"},
      {"first level past the end", firstPastEnd, dds, "Stream read error"},
      {"DDS cut short", goodTex, dir / "short.dds", "Stream read error"},
      {"DDS missing", goodTex, dir / "none.dds", "Cannot open file \"" + dir / "none.dds" + "\". "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream stream(c.tex), dest;
    EXPECT_EQ(test::ErrorOf([&] { ImportTEX(stream, dest, c.path); }).rfind(c.message, 0), 0u);
    EXPECT_EQ(dest.Size(), 0);
  }
}

TEST(TEXImport, NotATexIsCopiedThrough) {
  const Bytes other = {'T', 'E', 'X', '!', 1, 2, 3};
  TMemoryStream stream(other), dest;
  // Moving the position off the start shows that it is ignored: all seven bytes are copied. The
  // DDS is not opened on this way, since a missing file would throw instead of giving 7.
  stream.SetPosition(5);
  EXPECT_EQ(ImportTEX(stream, dest, "/nonexistent/x.dds"), 7);
  EXPECT_EQ(dest.Bytes(), other);
}

}  // namespace
}  // namespace korvath
