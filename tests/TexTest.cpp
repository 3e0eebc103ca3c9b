// TEX textures to DDS images and back: the headers of every kind, the levels
// taken from and put back at their own offsets, the encodings the import
// takes, and the refusals of what does not fit.
#include "formats/Tex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "TestUtil.h"
#include "formats/Png.h"
#include "formats/TexturePicture.h"

namespace korvath {
namespace {

using test::Bytes;
using test::Concat;
using test::FourCC;
using test::TexSpec;

// A sink for conversions that must not warn.
const WarningSink kNoWarning = [](std::string_view warning) { ADD_FAILURE() << "warning: " << warning; };

Bytes Of(const ByteBuffer& b) { return Bytes(b.begin(), b.end()); }

Bytes ToDds(const Bytes& tex, const WarningSink& warn = kNoWarning) {
  ByteBuffer dds;
  BufferSink sink(dds);
  TexToDds(tex, sink, "out.dds", warn);
  return Of(dds);
}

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

// Without levels, every kind gives its headers alone.
TEST(TexToDds, NoMipLevelsGiveTheHeadersAlone) {
  for (KindCase k : kKinds) {
    SCOPED_TRACE("code " + std::to_string(k.code));
    k.mips = 0;
    const Bytes dds = ToDds(test::MakeTex({k.code, k.width, k.height, {}}), [](std::string_view) {});
    EXPECT_EQ(dds, ExpectedDds(k, {}));
    EXPECT_EQ(dds.size(), k.fourCC == FourCC("DX10") ? 148u : 128u);
  }
}

TEST(TexToDds, Failures) {
  Bytes shortDxt1 = test::MakeTex({19, 16, 8, test::BlockLevels(8, 16, 8, 5)});
  shortDxt1.pop_back();
  Bytes rgbaPastEnd = test::MakeTex({7, 2, 2, test::RgbaLevels(2, 2, 1)});
  test::Set32(rgbaPastEnd, 16, static_cast<uint32_t>(rgbaPastEnd.size() + 1));
  Bytes levelPastEnd = test::MakeTex({42, 4, 4, test::BlockLevels(16, 4, 4, 1)});
  test::Set32(levelPastEnd, 16, 0xFFFFFFF0);
  const struct {
    const char* name;
    Bytes tex;
  } cases[] = {
      {"last level cut short", shortDxt1},
      {"level offset far past the end", levelPastEnd},
      {"RGBA offset past the end", rgbaPastEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::ErrorOf([&] { ToDds(c.tex); }), "Stream read error");
  }
}

// A TEX that ends inside its header or mip table has no pixel data to give:
// its DDS is the headers alone, from the fields there are and zeros for the
// missing bytes, and the import stores the TEX again as it is, whatever the
// file holds.
TEST(TexToDds, CutShortGivesTheHeadersFromTheFieldsThereAre) {
  const Bytes dxt1 = test::MakeTex({19, 16, 8, test::BlockLevels(8, 16, 8, 5)});
  const Bytes rgba = test::MakeTex({7, 4, 4, test::RgbaLevels(4, 4, 2)});
  const auto headers = [](uint32_t width, uint32_t height, uint32_t mips, uint32_t fourCC) {
    return test::DdsFile(fourCC, 4, width, height, mips, {});
  };
  Bytes rgbaHeaders = headers(4, 4, 2, 0);
  test::Set32(rgbaHeaders, test::kFlags, 0x81007);  // pitch 0: no pixel data
  test::Set32(rgbaHeaders, test::kPfFlags, 0x41);
  test::Set32(rgbaHeaders, test::kRGBBitCount, 32);
  test::Set32(rgbaHeaders, test::kRBitMask, 0xFF);
  test::Set32(rgbaHeaders, test::kGBitMask, 0xFF00);
  test::Set32(rgbaHeaders, test::kBBitMask, 0xFF0000);
  test::Set32(rgbaHeaders, test::kABitMask, 0xFF000000);
  test::Set32(rgbaHeaders, test::kCaps, 0x401008);
  const std::vector<std::string> unknownZero = {"ERROR: Unknown format (\"0\")"};
  const struct {
    const char* name;
    Bytes tex;
    Bytes dds;
    std::vector<std::string> warnings;
  } cases[] = {
      // Every field zero: mip count, size and format code 0.
      {"magic only", Bytes(dxt1.begin(), dxt1.begin() + 4), test::FreshDdsHeader(), unknownZero},
      {"up to InfoOp", Bytes(dxt1.begin(), dxt1.begin() + 8), test::FreshDdsHeader(), unknownZero},
      // InfoOp's low bytes: 5 levels, 16 wide; the height and the code are missing.
      {"inside InfoOp", Bytes(dxt1.begin(), dxt1.begin() + 10), headers(16, 0, 5, 0), unknownZero},
      {"up to the code", Bytes(dxt1.begin(), dxt1.begin() + 14), headers(16, 8, 5, FourCC("DXT1")), {}},
      {"inside the mip table", Bytes(dxt1.begin(), dxt1.begin() + 16 + 8 * 4 + 4), headers(16, 8, 5, FourCC("DXT1")),
       {}},
      {"32-bit, inside the mip table", Bytes(rgba.begin(), rgba.begin() + 16 + 8 + 3), rgbaHeaders, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> warnings;
    EXPECT_EQ(ToDds(c.tex, [&](std::string_view w) { warnings.emplace_back(w); }), c.dds);
    EXPECT_EQ(warnings, c.warnings);
    for (const Bytes& file : {c.dds, Bytes{}, test::DdsFile(FourCC("DXT1"), 4, 16, 8, 5, Bytes(104, 9))})
      EXPECT_EQ(Of(TexFromDds(c.tex, file, "in.dds")), c.tex);
  }
}

// The ways a TEX may lay out its levels.
struct Layout {
  const char* name;
  size_t filler, gap;
  std::vector<size_t> order;
  size_t tail;
};
const Layout kLayouts[] = {
    {"back to back", 0, 0, {}, 0},
    {"before the first", 6, 0, {}, 0},
    {"gaps", 0, 5, {}, 0},
    {"tail", 0, 0, {}, 7},
    {"reversed", 0, 0, {1, 0}, 0},
    {"everything", 3, 9, {1, 0}, 4},
};

TexSpec SpecOf(const KindCase& k, const Layout& layout, uint8_t seed = 0) {
  TexSpec spec = SpecOf(k, layout.filler);
  for (Bytes& level : spec.levels)
    for (uint8_t& b : level) b = static_cast<uint8_t>(b + seed);
  spec.gap = layout.gap;
  spec.order = layout.order;
  spec.tail = layout.tail;
  return spec;
}

// Export, then import the unchanged DDS: the TEX comes back byte for byte,
// whatever lies around its levels and in whatever order they lie.
TEST(TexFromDds, UnchangedDdsGivesTheTexBack) {
  for (const KindCase& k : kKinds) {
    for (const Layout& layout : kLayouts) {
      SCOPED_TRACE("code " + std::to_string(k.code) + ", " + layout.name);
      const Bytes tex = test::MakeTex(SpecOf(k, layout));
      const Bytes dds = ToDds(tex, [](std::string_view) {});
      EXPECT_EQ(Of(TexFromDds(tex, dds, "in.dds")), tex);
    }
  }
}

// The TEX with each level replaced at its own offset; every other byte stays.
Bytes WithLevels(const Bytes& tex, const std::vector<Bytes>& levels) {
  Bytes out = tex;
  for (size_t i = 0; i < levels.size(); ++i)
    std::copy(levels[i].begin(), levels[i].end(), out.begin() + test::Get32(tex, 16 + 8 * i));
  return out;
}

// The first and third byte of each 4-byte pixel trade places.
Bytes SwapRedBlue(Bytes pixels) {
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
  return pixels;
}

// Uncompressed 32-bit, R and B at these masks.
Bytes MasksDds(uint32_t width, uint32_t height, uint32_t mips, uint32_t rMask, uint32_t bMask, const Bytes& pixels,
               uint32_t bits = 32, uint32_t aMask = 0xFF000000) {
  Bytes b = test::DdsFile(0, 0x41, width, height, mips, pixels);
  test::Set32(b, test::kRGBBitCount, bits);
  test::Set32(b, test::kRBitMask, rMask);
  test::Set32(b, test::kGBitMask, 0xFF00);
  test::Set32(b, test::kBBitMask, bMask);
  test::Set32(b, test::kABitMask, aMask);
  return b;
}
constexpr uint32_t kRed = 0xFF, kBlue = 0xFF0000;  // masks of R G B A; B G R A swaps them

// An edited DDS in any encoding of the texture's format: each level goes to
// the offset the mip table gives, in every layout; B G R A becomes R G B A.
TEST(TexFromDds, PutsEachLevelAtItsOwnOffsetFromEveryEncoding) {
  struct Encoding {
    uint8_t code;
    const char* name;
    uint32_t fourCC, dxgi;  // DX10 with dxgi, or a FourCC; 0 and 0: masks as below
    uint32_t rMask = 0, bMask = 0;
  };
  const uint32_t dx10 = FourCC("DX10");
  const Encoding encodings[] = {
      {19, "DXT1", FourCC("DXT1"), 0}, {19, "DX10 70", dx10, 70}, {19, "DX10 71", dx10, 71}, {19, "DX10 72", dx10, 72},
      {21, "DXT3", FourCC("DXT3"), 0}, {21, "DX10 73", dx10, 73}, {21, "DX10 74", dx10, 74}, {21, "DX10 75", dx10, 75},
      {42, "DXT5", FourCC("DXT5"), 0}, {42, "DX10 76", dx10, 76}, {42, "DX10 77", dx10, 77}, {42, "DX10 78", dx10, 78},
      {25, "ATI1", FourCC("ATI1"), 0}, {25, "BC4U", FourCC("BC4U"), 0}, {25, "DX10 79", dx10, 79},
      {25, "DX10 80", dx10, 80},
      {31, "ATI2", FourCC("ATI2"), 0}, {31, "BC5U", FourCC("BC5U"), 0}, {31, "DX10 82", dx10, 82},
      {31, "DX10 83", dx10, 83},
      {48, "DX10 97", dx10, 97}, {48, "DX10 98", dx10, 98}, {48, "DX10 99", dx10, 99},
      {7, "R G B A masks", 0, 0, kRed, kBlue}, {7, "DX10 27", dx10, 27}, {7, "DX10 28", dx10, 28},
      {7, "DX10 29", dx10, 29},
      {7, "B G R A masks", 0, 0, kBlue, kRed}, {7, "DX10 87", dx10, 87}, {7, "DX10 90", dx10, 90},
      {7, "DX10 91", dx10, 91},
      {23, "FourCC 0 for a code the table does not know", 0, 0},
  };

  for (const Encoding& e : encodings) {
    const KindCase& k = KindWithCode(e.code);
    for (const Layout& layout : kLayouts) {
      SCOPED_TRACE(std::string(e.name) + ", " + layout.name);
      const Bytes tex = test::MakeTex(SpecOf(k, layout));
      const std::vector<Bytes> edited = SpecOf(k, layout, 77).levels;
      const bool bgra = e.bMask == kRed || e.dxgi == 87 || e.dxgi == 90 || e.dxgi == 91;
      const Bytes pixels = bgra ? SwapRedBlue(Concat(edited)) : Concat(edited);
      const auto mips = static_cast<uint32_t>(k.mips);
      const Bytes dds = e.rMask ? MasksDds(k.width, k.height, mips, e.rMask, e.bMask, pixels)
                                : test::DdsFile(e.fourCC, 4, k.width, k.height, mips, pixels, e.dxgi);
      EXPECT_EQ(Of(TexFromDds(tex, dds, "in.dds")), WithLevels(tex, edited));
    }
  }
}

// A file with more levels than the texture gives its first ones, also from a
// full chain; dwMipMapCount 0 means one level; bytes after the levels taken
// are left.
TEST(TexFromDds, TakesTheFirstLevels) {
  const struct {
    const char* name;
    uint8_t code;
    int texMips;
    uint32_t ddsMips;
    size_t surplus;
  } cases[] = {
      {"full chain into one level", 19, 1, 5, 0},
      {"full chain into three levels", 42, 3, 5, 0},
      {"32-bit full chain into two levels", 7, 2, 5, 0},
      {"mip count 0 for one level", 19, 1, 0, 0},
      {"32-bit mip count 0 for one level", 7, 1, 0, 0},
      {"surplus after the levels", 48, 2, 2, 11},
      {"32-bit surplus after the levels", 7, 2, 2, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool rgba = c.code == 7;
    const auto chain = [&](int mips, uint8_t seed) {
      std::vector<Bytes> levels =
          rgba ? test::RgbaLevels(16, 8, mips) : test::BlockLevels(c.code == 19 ? 8 : 16, 16, 8, mips);
      for (Bytes& level : levels)
        for (uint8_t& b : level) b = static_cast<uint8_t>(b + seed);
      return levels;
    };
    const std::vector<Bytes> levels = chain(c.texMips, 0);
    // A gap, so that back to back and at the offsets differ.
    const Bytes tex = test::MakeTex({c.code, 16, 8, levels, 0, 3});
    const std::vector<Bytes> full = chain(std::max<int>(static_cast<int>(c.ddsMips), 1), 50);
    const Bytes pixels = Concat({Concat(full), Bytes(c.surplus, 0xAB)});
    const Bytes dds = rgba ? MasksDds(16, 8, c.ddsMips, kBlue, kRed, SwapRedBlue(pixels))
                           : test::DdsFile(KindWithCode(c.code).fourCC, 4, 16, 8, c.ddsMips, pixels,
                                           c.code == 48 ? 98 : 0);
    EXPECT_EQ(Of(TexFromDds(tex, dds, "in.dds")),
              WithLevels(tex, std::vector<Bytes>(full.begin(), full.begin() + c.texMips)));
  }
}

// The 32-bit export is one piece from the first level to the end of the TEX,
// gaps included. R G B A pixels of that length go back as one piece when
// they are the texture's own or when the levels their header declares, back
// to back, do not fill them; a chain of levels of that length, pixels of any
// other length, and B G R A pixels go level by level.
TEST(TexFromDds, Rgba32OnePieceOnlyWhereNoChainOfLevelsFillsIt) {
  const std::vector<Bytes> levels = test::RgbaLevels(4, 2, 2);  // 32 + 8 bytes
  const Bytes tex = test::MakeTex({7, 4, 2, levels, 0, 4});       // a gap of 4: the piece is 44 bytes
  const Bytes own(tex.end() - 44, tex.end());
  const Bytes piece = test::Pattern(44, 91);
  const std::vector<Bytes> asLevels = {Bytes(piece.begin(), piece.begin() + 32),
                                       Bytes(piece.begin() + 32, piece.begin() + 40)};
  Bytes whole = tex;
  std::copy(piece.begin(), piece.end(), whole.end() - 44);
  const struct {
    const char* name;
    Bytes dds;
    Bytes result;
  } cases[] = {
      {"the texture's own piece", MasksDds(4, 2, 2, kRed, kBlue, own), tex},
      // 4 x 2, 2 x 1 and 1 x 1 levels make 44 bytes, yet the piece is unchanged.
      {"the texture's own piece, three levels declared", MasksDds(4, 2, 3, kRed, kBlue, own), tex},
      {"an edited piece, two levels declared", MasksDds(4, 2, 2, kRed, kBlue, piece), whole},
      {"a chain of three levels of the piece's length", MasksDds(4, 2, 3, kRed, kBlue, piece),
       WithLevels(tex, asLevels)},
      {"two levels back to back", MasksDds(4, 2, 2, kRed, kBlue, Bytes(piece.begin(), piece.begin() + 40)),
       WithLevels(tex, asLevels)},
      {"B G R A of the piece's length", MasksDds(4, 2, 2, kBlue, kRed, SwapRedBlue(piece)),
       WithLevels(tex, asLevels)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Of(TexFromDds(tex, c.dds, "in.dds")), c.result);
  }
}

// A texture without levels is stored again unchanged; the DDS is not read.
TEST(TexFromDds, NoMipLevelsKeepTheTex) {
  for (const KindCase& k : kKinds) {
    SCOPED_TRACE("code " + std::to_string(k.code));
    const Bytes tex = test::MakeTex({k.code, k.width, k.height, {}, 0, 0, {}, 5});
    EXPECT_EQ(Of(TexFromDds(tex, ToDds(tex, [](std::string_view) {}), "in.dds")), tex);
    EXPECT_EQ(Of(TexFromDds(tex, {}, "in.dds")), tex);
    EXPECT_EQ(Of(TexFromDds(tex, test::DdsFile(FourCC("DXT5"), 4, 1, 1, 9, {}), "in.dds")), tex);
  }
}

// A DDS that does not fit its texture is refused from its headers: the
// message names the file, says what it is where it differs, and what the
// texture needs.
TEST(TexFromDds, RefusesADdsThatDoesNotFit) {
  const auto blocks = [](const char (&fourCC)[5], uint32_t bytes, uint32_t w, uint32_t h, uint32_t mips,
                         uint32_t dxgi = 0) {
    return test::DdsFile(FourCC(fourCC), 4, w, h, mips,
                         Concat(test::BlockLevels(bytes, static_cast<int32_t>(w), static_cast<int32_t>(h),
                                                  std::max<int>(static_cast<int>(mips), 1))),
                         dxgi);
  };
  const Bytes dxt1Tex = test::MakeTex({19, 16, 8, test::BlockLevels(8, 16, 8, 5)});
  const Bytes oneLevelTex = test::MakeTex({19, 16, 8, test::BlockLevels(8, 16, 8, 1)});
  const Bytes bc4Tex = test::MakeTex({25, 16, 8, test::BlockLevels(8, 16, 8, 2)});
  const Bytes dxt3Tex = test::MakeTex({21, 16, 8, test::BlockLevels(16, 16, 8, 2)});
  const Bytes rgbaTex = test::MakeTex({7, 2, 2, test::RgbaLevels(2, 2, 2)});
  const Bytes rgbaPixels = Concat(test::RgbaLevels(2, 2, 2));
  Bytes cube = blocks("DXT1", 8, 16, 8, 5);
  test::Set32(cube, 112, 0xFE00);  // dwCaps2: a cube map with its six faces
  Bytes array = blocks("DX10", 16, 16, 8, 5, 71);
  test::Set32(array, 128 + 12, 6);  // ArraySize
  const std::string dxt1Needs = "save it as DXT1 (BC1), 16 x 8, with at least 5 mip levels";

  const struct {
    const char* name;
    Bytes tex;
    Bytes dds;
    std::string message;
  } cases[] = {
      {"wider, its full chain one level short", dxt1Tex, blocks("DXT1", 8, 32, 8, 5),
       "it has 5 mip levels; save it as DXT1 (BC1), 32 x 8, with at least 6 mip levels"},
      {"a side no multiple of 4", dxt1Tex, blocks("DXT1", 8, 30, 8, 5),
       "it is 30 x 8; " + dxt1Needs + " (or another size with sides that are multiples of 4, at most 8191)"},
      {"larger than a texture can be", dxt1Tex, blocks("DXT1", 8, 8192, 8, 0),
       "it is 8192 x 8 with 1 mip level; " + dxt1Needs +
           " (or another size with sides that are multiples of 4, at most 8191)"},
      {"fewer levels", dxt1Tex, blocks("DXT1", 8, 16, 8, 4), "it has 4 mip levels; " + dxt1Needs},
      {"mip count 0 for five levels", dxt1Tex, blocks("DXT1", 8, 16, 8, 0), "it has 1 mip level; " + dxt1Needs},
      {"everything at once", dxt1Tex, blocks("DXT5", 16, 8, 4, 1),
       "it is DXT5 (BC3) with 1 mip level; save it as DXT1 (BC1), 8 x 4, with at least 4 mip levels"},
      {"DXT5 for DXT1", dxt1Tex, blocks("DXT5", 16, 16, 8, 5), "it is DXT5 (BC3); " + dxt1Needs},
      {"BC3 for DXT1", dxt1Tex, blocks("DX10", 16, 16, 8, 5, 77), "it is DXT5 (BC3); " + dxt1Needs},
      {"32-bit for DXT1", dxt1Tex, MasksDds(16, 8, 5, kBlue, kRed, Bytes(1000, 0)), "it is 32-bit BGRA; " + dxt1Needs},
      {"a cube map", dxt1Tex, cube, "it is a cube map; " + dxt1Needs},
      {"an array", dxt1Tex, array, "it is an array of 6 textures; " + dxt1Needs},
      {"one level, a side no multiple of 4", oneLevelTex, blocks("DXT1", 8, 6, 8, 1),
       "it is 6 x 8; save it as DXT1 (BC1), 16 x 8, with 1 mip level (or another size with sides that are "
       "multiples of 4, at most 8191)"},
      {"signed BC4", bc4Tex, blocks("BC4S", 8, 16, 8, 2),
       "it is FourCC BC4S; save it as BC4 (ATI1), 16 x 8, with at least 2 mip levels"},
      {"signed BC4, DX10", bc4Tex, blocks("DX10", 8, 16, 8, 2, 81),
       "it is DXGI format 81; save it as BC4 (ATI1), 16 x 8, with at least 2 mip levels"},
      {"premultiplied DXT2 for DXT3", dxt3Tex, blocks("DXT2", 16, 16, 8, 2),
       "it is FourCC DXT2; save it as DXT3 (BC2), 16 x 8, with at least 2 mip levels"},
      {"24-bit for 32-bit", rgbaTex, MasksDds(2, 2, 2, kBlue, kRed, rgbaPixels, 24, 0),
       "it is uncompressed 24-bit with masks R 00FF0000 G 0000FF00 B 000000FF A 00000000; save it as 32-bit RGBA or "
       "BGRA, 2 x 2, with at least 2 mip levels"},
      {"no alpha for 32-bit", rgbaTex, MasksDds(2, 2, 2, kBlue, kRed, rgbaPixels, 32, 0),
       "it is uncompressed 32-bit with masks R 00FF0000 G 0000FF00 B 000000FF A 00000000; save it as 32-bit RGBA or "
       "BGRA, 2 x 2, with at least 2 mip levels"},
      {"DXT1 for 32-bit", rgbaTex, blocks("DXT1", 8, 2, 2, 2),
       "it is DXT1 (BC1); save it as 32-bit RGBA or BGRA, 2 x 2, with at least 2 mip levels"},
      {"DXT1 for an unknown code", test::MakeTex({23, 16, 8, test::BlockLevels(16, 16, 8, 5)}),
       blocks("DXT1", 8, 16, 8, 5),
       "it is DXT1 (BC1); save it as format code 23 as exported (FourCC 0), 16 x 8, with at least 5 mip levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::ErrorOf([&] { TexFromDds(c.tex, c.dds, "in.dds"); }),
              "DDS file \"in.dds\" does not fit its texture: " + c.message);
  }
}

// A DDS of another size resizes the texture: InfoOp and the mip table are
// written anew, the levels laid back to back (gaps between the old ones
// dropped), and the other header bytes, the bytes before the first level and
// those after the last one kept; a full chain of levels stays full, a shorter
// one keeps its count. The export then writes the new picture.
TEST(TexFromDds, AnotherSizeResizesTheTexture) {
  const std::vector<Bytes> large = test::BlockLevels(8, 32, 16, 6), small = test::BlockLevels(8, 8, 4, 3);
  const std::vector<Bytes> rgba = test::RgbaLevels(4, 2, 3);
  const struct {
    const char* name;
    TexSpec tex;
    Bytes dds;
    TexSpec resized;
    std::string warning;
  } cases[] = {
      {"larger, its full chain one level longer", {19, 16, 8, test::BlockLevels(8, 16, 8, 5), 3, 2, {}, 5},
       test::DdsFile(FourCC("DXT1"), 4, 32, 16, 6, Concat(large)), {19, 32, 16, large, 3, 0, {}, 5},
       "resizes its texture from 16 x 8 to 32 x 16, with 6 mip levels instead of 5"},
      {"smaller, its two levels kept", {19, 16, 8, test::BlockLevels(8, 16, 8, 2), 0, 0, {1, 0}},
       test::DdsFile(FourCC("DXT1"), 4, 8, 4, 3, Concat(small)), {19, 8, 4, {small[0], small[1]}},
       "resizes its texture from 16 x 8 to 8 x 4"},
      {"32-bit from B G R A, any side", {7, 2, 2, test::RgbaLevels(2, 2, 2)},
       MasksDds(4, 2, 3, kBlue, kRed, SwapRedBlue(Concat(rgba))), {7, 4, 2, rgba},
       "resizes its texture from 2 x 2 to 4 x 2, with 3 mip levels instead of 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> warnings;
    const Bytes resized = Of(TexFromDds(test::MakeTex(c.tex), c.dds, "in.dds",
                                        [&](std::string_view w) { warnings.emplace_back(w); }));
    EXPECT_EQ(resized, test::MakeTex(c.resized));
    EXPECT_EQ(warnings, std::vector<std::string>({"Warning: \"in.dds\" " + c.warning}));
    const Bytes back = ToDds(resized);
    EXPECT_EQ(Bytes(back.begin() + 128, back.end()), Concat(c.resized.levels));
  }
}

// A refusal comes from the headers, before the pixel data are looked at: a
// file whose headers do not fit is refused for them even with no pixel data.
TEST(TexFromDds, DecidesFromTheHeadersAlone) {
  const Bytes tex = test::MakeTex({25, 16, 8, test::BlockLevels(8, 16, 8, 2)});
  EXPECT_EQ(test::ErrorOf([&] { TexFromDds(tex, test::DdsFile(FourCC("BC4S"), 4, 16, 8, 2, {}), "in.dds"); }),
            "DDS file \"in.dds\" does not fit its texture: it is FourCC BC4S; save it as BC4 (ATI1), 16 x 8, with at "
            "least 2 mip levels");
}

// A file that is no DDS image is refused with what it is and what the
// texture needs, before anything else of it is read.
TEST(TexFromDds, RefusesAFileThatIsNoDds) {
  const Bytes dxt1Tex = test::MakeTex({19, 16, 8, test::BlockLevels(8, 16, 8, 5)});
  const Bytes dxt1Dds = ToDds(dxt1Tex);
  const Bytes rgbaTex = test::MakeTex({7, 2, 2, test::RgbaLevels(2, 2, 1)});
  const Bytes png = test::Concat({{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, Bytes(200, 0)});
  const struct {
    const char* name;
    Bytes tex, file;
    std::string message;
  } cases[] = {
      {"empty", dxt1Tex, {}, "is empty; save it as a DDS image, DXT1 (BC1), 16 x 8, with at least 5 mip levels"},
      {"a PNG image", rgbaTex, png,
       "is a PNG image, not a DDS image; save it as a DDS image, 32-bit RGBA or BGRA, 2 x 2, with 1 mip level"},
      {"a DDS cut short", dxt1Tex, Bytes(dxt1Dds.begin(), dxt1Dds.begin() + 100),
       "is cut short: its 100 bytes end inside the DDS headers (128 bytes); save it as a DDS image, DXT1 (BC1), "
       "16 x 8, with at least 5 mip levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::ErrorOf([&] { TexFromDds(c.tex, c.file, "in.dds"); }), "DDS file \"in.dds\" " + c.message);
  }
}

TEST(TexFromDds, Failures) {
  const Bytes goodTex = test::MakeTex({19, 16, 8, test::BlockLevels(8, 16, 8, 5)});
  const Bytes goodDds = ToDds(goodTex);
  Bytes levelPastEnd = goodTex;
  test::Set32(levelPastEnd, 16 + 8 * 4, static_cast<uint32_t>(goodTex.size() - 7));  // the last level, 8 bytes
  Bytes firstPastEnd = goodTex;
  test::Set32(firstPastEnd, 16, 0xFFFFFFF0);
  const Bytes rgbaTex = test::MakeTex({7, 2, 2, test::RgbaLevels(2, 2, 2)});
  Bytes rgbaPastEnd = rgbaTex;
  test::Set32(rgbaPastEnd, 16 + 8, static_cast<uint32_t>(rgbaTex.size() - 3));  // the second level, 4 bytes

  const struct {
    const char* name;
    Bytes tex, dds;
    std::string message;
  } cases[] = {
      {"DDS pixel data one byte short", goodTex, Bytes(goodDds.begin(), goodDds.end() - 1),
       "DDS file \"in.dds\" is cut short: it holds 103 bytes of pixel data, and 5 mip levels of 16 x 8 need 104"},
      {"32-bit pixel data one byte short", rgbaTex,
       MasksDds(2, 2, 2, kRed, kBlue, Bytes(19, 0)),
       "DDS file \"in.dds\" is cut short: it holds 19 bytes of pixel data, and 2 mip levels of 2 x 2 need 20"},
      {"a level runs past the end of the TEX", levelPastEnd, goodDds,
       "DDS file \"in.dds\" cannot go back into its texture: mip level 4 (offset 153, 8 bytes) runs past the end of "
       "the TEX (160 bytes)"},
      {"a level starts far past the end of the TEX", firstPastEnd, goodDds,
       "DDS file \"in.dds\" cannot go back into its texture: mip level 0 (offset 4294967280, 64 bytes) runs past the "
       "end of the TEX (160 bytes)"},
      {"a 32-bit level runs past the end of the TEX", rgbaPastEnd, MasksDds(2, 2, 2, kBlue, kRed, Bytes(20, 0)),
       "DDS file \"in.dds\" cannot go back into its texture: mip level 1 (offset 49, 4 bytes) runs past the end of "
       "the TEX (52 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::ErrorOf([&] { TexFromDds(c.tex, c.dds, "in.dds"); }), c.message);
  }
}

// A mip table that lays a level over the header and mip table, or over
// another level, would have new pixels overwrite what the game reads as
// something else: such a texture takes back its own bytes, from a DDS or a
// picture, and refuses edited ones.
TEST(TexFromDds, ALevelLaidOverAnotherPartTakesBackOnlyItsOwnBytes) {
  const Bytes dxt1 = test::MakeTex({19, 16, 8, test::BlockLevels(8, 16, 8, 5)});  // levels at 56 to 160
  Bytes overHeader = dxt1;
  test::Set32(overHeader, 16 + 8 * 4, 0);
  Bytes overLevel = dxt1;
  test::Set32(overLevel, 16 + 8 * 1, 64);
  const Bytes rgba = test::MakeTex({7, 2, 2, test::RgbaLevels(2, 2, 2)});  // levels at 32 and 48, 52 bytes
  Bytes rgbaOverTable = rgba;
  test::Set32(rgbaOverTable, 16, 24);
  Bytes rgbaOverLevel = rgba;
  test::Set32(rgbaOverLevel, 16 + 8, 32);
  // The second 32-bit texture's levels as B G R A, back to back: its own bytes.
  const Bytes ownBgra = SwapRedBlue(Concat({Bytes(rgba.begin() + 32, rgba.begin() + 48),
                                            Bytes(rgba.begin() + 32, rgba.begin() + 36)}));
  const std::string cannot = "DDS file \"in.dds\" cannot go back into its texture: its mip table lays ";
  const std::string damaged = "; the texture is damaged, and only its unedited file can go back";

  const struct {
    const char* name;
    Bytes tex, own, edited;
    std::string message;
  } cases[] = {
      {"a level over the header", overHeader, ToDds(overHeader, [](std::string_view) {}),
       test::DdsFile(FourCC("DXT1"), 4, 16, 8, 5, Bytes(104, 9)),
       cannot + "mip level 4 (offset 0, 8 bytes) over the TEX's header and mip table (56 bytes)" + damaged},
      {"a level over another", overLevel, ToDds(overLevel, [](std::string_view) {}),
       test::DdsFile(FourCC("DXT1"), 4, 16, 8, 5, Bytes(104, 9)),
       cannot + "mip level 1 (offset 64, 16 bytes) over mip level 0" + damaged},
      {"32-bit, in one piece over the mip table", rgbaOverTable, ToDds(rgbaOverTable, [](std::string_view) {}),
       MasksDds(2, 2, 2, kRed, kBlue, Bytes(28, 5)),
       cannot + "mip level 0 (offset 24, 28 bytes) over the TEX's header and mip table (32 bytes)" + damaged},
      {"32-bit, B G R A, a level over another", rgbaOverLevel, MasksDds(2, 2, 2, kBlue, kRed, ownBgra),
       MasksDds(2, 2, 2, kBlue, kRed, Bytes(20, 5)),
       cannot + "mip level 1 (offset 32, 4 bytes) over mip level 0" + damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Of(TexFromDds(c.tex, c.own, "in.dds")), c.tex);
    EXPECT_EQ(test::ErrorOf([&] { TexFromDds(c.tex, c.edited, "in.dds"); }), c.message);
  }

  RgbaPicture red{16, 8, {}};
  for (int i = 0; i < 16 * 8; ++i) red.pixels.insert(red.pixels.end(), {255, 0, 0, 255});
  EXPECT_EQ(test::ErrorOf([&] { TexFromPng(overHeader, EncodePng(red), "in.png"); }),
            "PNG file \"in.png\" cannot go back into its texture: its mip table lays mip level 4 (offset 0, 8 bytes) "
            "over the TEX's header and mip table (56 bytes)" +
                damaged);
}

}  // namespace
}  // namespace korvath
