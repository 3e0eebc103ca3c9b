// TEX textures to DDS images and back: the headers of every kind, the levels
// taken from their offsets, and the refusals of what does not fit.
#include "formats/Tex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "TestUtil.h"

namespace korvath {
namespace {

using test::Bytes;
using test::Concat;
using test::FourCC;
using test::TexSpec;

// A sink for conversions that must not warn.
const WarningSink kNoWarning = [](std::string_view warning) { ADD_FAILURE() << "warning: " << warning; };

Bytes Of(const ByteBuffer& b) { return Bytes(b.begin(), b.end()); }

Bytes ToDds(const Bytes& tex, const WarningSink& warn = kNoWarning) { return Of(TexToDds(tex, "out.dds", warn)); }

// One texture of each kind the export knows, plus an unknown code.
struct KindCase {
  uint8_t code;
  uint32_t width, height;
  int mips;
  uint32_t blockBytes;  // 0: uncompressed RGBA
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

const KindCase& KindWithCode(uint8_t code) {
  return *std::find_if(std::begin(kKinds), std::end(kKinds), [&](const KindCase& k) { return k.code == code; });
}

TexSpec SpecOf(const KindCase& k, size_t filler = 0) {
  const auto w = static_cast<int32_t>(k.width), h = static_cast<int32_t>(k.height);
  return {k.code, k.width, k.height,
          k.blockBytes ? test::BlockLevels(k.blockBytes, w, h, k.mips) : test::RgbaLevels(w, h, k.mips), filler};
}

// The DDS file the export must write for a texture of this kind.
Bytes ExpectedDds(const KindCase& k, const std::vector<Bytes>& levels) {
  Bytes b = test::FreshDdsHeader();
  test::Set32(b, test::kFlags, k.flags);
  test::Set32(b, test::kHeight, k.height);
  test::Set32(b, test::kWidth, k.width);
  test::Set32(b, test::kMipMapCount, static_cast<uint32_t>(k.mips));
  test::Set32(b, test::kPfFlags, k.pfFlags);
  test::Set32(b, test::kFourCC, k.fourCC);
  test::Set32(b, test::kCaps, k.caps);
  const Bytes pixels = Concat(levels);
  if (k.blockBytes == 0) {
    test::Set32(b, test::kPitchOrLinearSize, static_cast<uint32_t>(pixels.size()));
    test::Set32(b, test::kRGBBitCount, 32);
    test::Set32(b, test::kRBitMask, 0xFF);
    test::Set32(b, test::kGBitMask, 0xFF00);
    test::Set32(b, test::kBBitMask, 0xFF0000);
    test::Set32(b, test::kABitMask, 0xFF000000);
  }
  if (k.fourCC == FourCC("DX10")) {
    for (uint32_t v : {98u, 3u, 0u, 1u, 0u}) test::Put32(b, v);  // BC7_UNORM, 2D, MiscFlag, ArraySize, MiscFlags2
  }
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

TEST(TexToDds, WritesTheDdsOfEveryKind) {
  for (const KindCase& k : kKinds) {
    SCOPED_TRACE("code " + std::to_string(k.code));
    const TexSpec spec = SpecOf(k);
    std::vector<std::string> warnings;
    const Bytes dds = ToDds(test::MakeTex(spec), [&](std::string_view w) { warnings.emplace_back(w); });
    EXPECT_EQ(dds.size(), k.fileSize);
    EXPECT_EQ(dds, ExpectedDds(k, spec.levels));
    if (k.code == 23) {
      EXPECT_EQ(warnings, std::vector<std::string>{"ERROR: Unknown format (\"23\")"});
    } else {
      EXPECT_TRUE(warnings.empty());
    }
  }
}

TEST(TexToDds, ReadsEachLevelFromItsOwnOffset) {
  // Two DXT1 levels with junk before the first and between the two.
  const std::vector<Bytes> levels = test::BlockLevels(8, 8, 8, 2);
  Bytes tex = test::MakeTex({19, 8, 8, levels, 3});
  const size_t secondLevel = tex.size() - levels[1].size();
  tex.insert(tex.begin() + static_cast<ptrdiff_t>(secondLevel), {0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
  test::Set32(tex, 16 + 8, static_cast<uint32_t>(secondLevel + 5));  // the second level's Offset

  const Bytes dds = ToDds(tex);
  EXPECT_EQ(Bytes(dds.begin() + 128, dds.end()), Concat(levels));
}

TEST(TexToDds, NoMipLevelsGiveAHeaderOnlyFileExceptForRgba) {
  for (auto [code, size] : {std::pair{uint8_t{19}, size_t{128}}, std::pair{uint8_t{48}, size_t{148}}})
    EXPECT_EQ(ToDds(test::MakeTex({code, 16, 8, {}})).size(), size) << int{code};
  EXPECT_EQ(test::ErrorOf([&] { ToDds(test::MakeTex({7, 16, 8, {}})); }),
            "Cannot convert \"out.dds\": the texture has no mip levels");
}

TEST(TexToDds, Failures) {
  Bytes shortDxt1 = test::MakeTex({19, 16, 8, test::BlockLevels(8, 16, 8, 5)});
  shortDxt1.pop_back();
  Bytes rgbaPastEnd = test::MakeTex({7, 2, 2, test::RgbaLevels(2, 2, 1)});
  test::Set32(rgbaPastEnd, 16, static_cast<uint32_t>(rgbaPastEnd.size() + 1));
  Bytes levelPastEnd = test::MakeTex({42, 4, 4, test::BlockLevels(16, 4, 4, 1)});
  test::Set32(levelPastEnd, 16, 0xFFFFFFF0);
  const Bytes twoLevels = test::MakeTex({19, 8, 8, test::BlockLevels(8, 8, 8, 2)});
  const struct {
    const char* name;
    Bytes tex;
  } cases[] = {
      {"shorter than the header", Bytes(twoLevels.begin(), twoLevels.begin() + 15)},
      {"magic only", Bytes(twoLevels.begin(), twoLevels.begin() + 4)},
      {"mip table cut short", Bytes(twoLevels.begin(), twoLevels.begin() + 16 + 8 + 4)},
      {"last level cut short", shortDxt1},
      {"level offset far past the end", levelPastEnd},
      {"RGBA offset past the end", rgbaPastEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::ErrorOf([&] { ToDds(c.tex); }), "Stream read error");
  }
}

// Export, then import the unchanged DDS: the TEX comes back byte for byte,
// including whatever lies between the mip table and the first level.
TEST(TexFromDds, UnchangedDdsGivesTheTexBack) {
  for (const KindCase& k : kKinds) {
    SCOPED_TRACE("code " + std::to_string(k.code));
    const Bytes tex = test::MakeTex(SpecOf(k, 6));
    const Bytes dds = ToDds(tex, [](std::string_view) {});
    EXPECT_EQ(Of(TexFromDds(tex, dds, "in.dds")), tex);
  }
}

// The same pixel format under its DX10 name is taken like the exported form.
TEST(TexFromDds, AcceptsTheDx10FormOfTheSameFormat) {
  const struct {
    uint8_t code;
    uint32_t dxgi;
  } cases[] = {{19, 71}, {21, 74}, {25, 80}, {31, 83}, {42, 77}, {48, 98}, {7, 28}};
  for (const auto& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    const KindCase& k = KindWithCode(c.code);
    const TexSpec spec = SpecOf(k);
    const Bytes tex = test::MakeTex(spec);
    const Bytes dds = test::DdsFile(FourCC("DX10"), 4, k.width, k.height, static_cast<uint32_t>(k.mips),
                                    Concat(spec.levels), c.dxgi);
    EXPECT_EQ(Of(TexFromDds(tex, dds, "in.dds")), tex);
  }
}

// A DDS that does not fit its texture is refused with every difference named.
TEST(TexFromDds, RefusesADdsThatDoesNotFit) {
  const auto dxt1 = [](uint32_t w, uint32_t h, int mips) {
    return test::DdsFile(FourCC("DXT1"), 4, w, h, static_cast<uint32_t>(mips),
                         Concat(test::BlockLevels(8, static_cast<int32_t>(w), static_cast<int32_t>(h), mips)));
  };
  const Bytes dxt1Pixels = Concat(test::BlockLevels(8, 16, 8, 5));  // 104 bytes
  const Bytes dxt1Tex = test::MakeTex({19, 16, 8, test::BlockLevels(8, 16, 8, 5)});
  const Bytes rgbaPixels = Concat(test::RgbaLevels(2, 2, 2));  // 20 bytes
  const Bytes rgbaTex = test::MakeTex({7, 2, 2, test::RgbaLevels(2, 2, 2)});
  // Uncompressed 32-bit, 2 x 2 with 2 levels, R and B at these masks.
  const auto rgba = [](uint32_t rMask, uint32_t bMask, const Bytes& pixels) {
    Bytes b = test::DdsFile(0, 0x41, 2, 2, 2, pixels);
    test::Set32(b, test::kRGBBitCount, 32);
    test::Set32(b, test::kRBitMask, rMask);
    test::Set32(b, test::kGBitMask, 0xFF00);
    test::Set32(b, test::kBBitMask, bMask);
    test::Set32(b, test::kABitMask, 0xFF000000);
    return b;
  };

  const struct {
    const char* name;
    Bytes tex;
    Bytes dds;
    std::string differs;
  } cases[] = {
      {"wider", dxt1Tex, dxt1(32, 8, 5), "width 32 (the texture has 16)"},
      {"higher", dxt1Tex, dxt1(16, 16, 5), "height 16 (the texture has 8)"},
      {"fewer levels", dxt1Tex, dxt1(16, 8, 4), "mip map count 4 (the texture has 5)"},
      {"several at once", dxt1Tex, dxt1(8, 4, 3),
       "width 8 (the texture has 16), height 4 (the texture has 8), mip map count 3 (the texture has 5)"},
      {"DXT5 for DXT1", dxt1Tex,
       test::DdsFile(FourCC("DXT5"), 4, 16, 8, 5, Concat(test::BlockLevels(16, 16, 8, 5))),
       "pixel format DXT5 (the texture has DXT1)"},
      {"BC3 for DXT1", dxt1Tex,
       test::DdsFile(FourCC("DX10"), 4, 16, 8, 5, Concat(test::BlockLevels(16, 16, 8, 5)), 77),
       "pixel format DXGI format 77 (the texture has DXT1)"},
      {"negative mip count, read whole", dxt1Tex, test::DdsFile(FourCC("DXT1"), 5, 16, 8, 0xFFFFFFFF, dxt1Pixels),
       "mip map count -1 (the texture has 5)"},
      {"pixel data one byte short", dxt1Tex,
       test::DdsFile(FourCC("DXT1"), 5, 16, 8, 5, Bytes(dxt1Pixels.begin(), dxt1Pixels.end() - 1)),
       "103 bytes of pixel data (the texture needs 104)"},
      {"pixel data one byte long", dxt1Tex, test::DdsFile(FourCC("DXT1"), 5, 16, 8, 5, Concat({dxt1Pixels, {0}})),
       "105 bytes of pixel data (the texture needs 104)"},
      {"BGRA for RGBA", rgbaTex, rgba(0xFF0000, 0xFF, rgbaPixels),
       "pixel format uncompressed 32-bit with masks R 00FF0000 G 0000FF00 B 000000FF A FF000000 (the texture has 32-bit "
       "RGBA)"},
      {"RGBA one byte short", rgbaTex, rgba(0xFF, 0xFF0000, Bytes(rgbaPixels.begin(), rgbaPixels.end() - 1)),
       "19 bytes of pixel data (the texture needs 20)"},
      {"DXT1 for an unknown code", test::MakeTex({23, 16, 8, test::BlockLevels(16, 16, 8, 5)}),
       test::DdsFile(FourCC("DXT1"), 4, 16, 8, 5, dxt1Pixels), "pixel format DXT1 (the texture has format code 23)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::ErrorOf([&] { TexFromDds(c.tex, c.dds, "in.dds"); }),
              "DDS file \"in.dds\" does not fit its texture: " + c.differs);
  }
}

TEST(TexFromDds, Failures) {
  const Bytes goodTex = test::MakeTex({19, 16, 8, test::BlockLevels(8, 16, 8, 5)});
  const Bytes goodDds = ToDds(goodTex);
  Bytes firstPastEnd = goodTex;
  test::Set32(firstPastEnd, 16, static_cast<uint32_t>(goodTex.size() + 1));

  const struct {
    const char* name;
    Bytes tex, dds;
    std::string message;
  } cases[] = {
      {"no mip levels", test::MakeTex({19, 16, 8, {}}), goodDds,
       "Cannot convert \"in.dds\": the texture has no mip levels"},
      {"TEX shorter than its mip table", Bytes(goodTex.begin(), goodTex.begin() + 16 + 8 * 4), goodDds,
       "Stream read error"},
      {"first level past the end", firstPastEnd, goodDds, "Stream read error"},
      {"DDS cut short", goodTex, Bytes(goodDds.begin(), goodDds.end() - 1), "Stream read error"},
      {"DDS shorter than its header", goodTex, Bytes(goodDds.begin(), goodDds.begin() + 100), "Stream read error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::ErrorOf([&] { TexFromDds(c.tex, c.dds, "in.dds"); }), c.message);
  }
}

}  // namespace
}  // namespace korvath
