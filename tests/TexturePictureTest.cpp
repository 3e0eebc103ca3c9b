// The pictures of a TEX's levels: the layout its header and mip table give,
// each format's levels decoded into R G B A pixels, the formats without a
// decoder, and textures whose bytes end too soon.
#include "formats/TexturePicture.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <zlib.h>

#include "TestUtil.h"
#include "formats/Tex.h"

namespace korvath {
namespace {

using test::Bytes;
using Rgba = std::array<uint8_t, 4>;

// Known pixels, R G B A, rows from the top.
struct Picture {
  uint32_t width, height;
  Bytes pixels;
  Rgba At(size_t i) const { return {pixels[i * 4], pixels[i * 4 + 1], pixels[i * 4 + 2], pixels[i * 4 + 3]}; }
};

Picture Solid(uint32_t width, uint32_t height, Rgba colour) {
  Picture p{width, height, {}};
  for (size_t i = 0; i < size_t{width} * height; ++i) p.pixels.insert(p.pixels.end(), colour.begin(), colour.end());
  return p;
}

// Colours that change along x alone, so the colours of each 4 x 4 block lie
// on one line and block compression keeps them closely.
Picture Gradient(uint32_t width, uint32_t height, Rgba from, std::array<int, 4> step) {
  Picture p{width, height, {}};
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c) p.pixels.push_back(static_cast<uint8_t>(from[c] + step[c] * static_cast<int>(x)));
  return p;
}

// The pixel where the decoded picture is farther than `tolerance` in any
// channel from what the format shows of the known one, in words; empty when
// none is.
std::string Mismatch(const RgbaPicture& got, const Picture& want, Rgba (*shown)(Rgba), int tolerance) {
  if (got.width != want.width || got.height != want.height || got.pixels.size() != want.pixels.size())
    return "size " + std::to_string(got.width) + " x " + std::to_string(got.height) + " (" +
           std::to_string(got.pixels.size()) + " bytes), not " + std::to_string(want.width) + " x " +
           std::to_string(want.height);
  for (size_t i = 0; i < size_t{want.width} * want.height; ++i) {
    const Rgba expected = shown(want.At(i));
    for (size_t c = 0; c < 4; ++c)
      if (std::abs(got.pixels[i * 4 + c] - expected[c]) > tolerance)
        return "pixel " + std::to_string(i % want.width) + "," + std::to_string(i / want.width) + " channel " +
               std::to_string(c) + ": " + std::to_string(got.pixels[i * 4 + c]) + ", not " +
               std::to_string(expected[c]);
  }
  return {};
}

// Each format with a decoder: how its levels are made from known pixels, and
// which of the pixels' channels it shows.
struct FormatCase {
  const char* name;
  uint8_t code;
  int squishFlag;  // 0: 32-bit pixels, stored as they are
  Rgba (*shown)(Rgba);
  int tolerance;  // the most a channel may be off after block compression
};
const FormatCase kFormats[] = {
    {"32-bit", 7, 0, [](Rgba p) { return p; }, 0},
    {"DXT1", 19, squish::kDxt1, [](Rgba p) { return Rgba{p[0], p[1], p[2], 255}; }, 12},
    {"DXT3", 21, squish::kDxt3, [](Rgba p) { return p; }, 12},
    {"DXT5", 42, squish::kDxt5, [](Rgba p) { return p; }, 12},
    {"BC4", 25, squish::kBc4, [](Rgba p) { return Rgba{p[0], p[0], p[0], 255}; }, 12},
    {"BC5", 31, squish::kBc5, [](Rgba p) { return Rgba{p[0], p[1], 0, 255}; }, 12},
};

Bytes Encode(const FormatCase& f, const Picture& p) {
  if (f.squishFlag == 0) return p.pixels;
  const auto w = static_cast<int>(p.width), h = static_cast<int>(p.height);
  Bytes blocks(static_cast<size_t>(squish::GetStorageRequirements(w, h, f.squishFlag)));
  squish::CompressImage(p.pixels.data(), w, h, blocks.data(), f.squishFlag);
  return blocks;
}

// Two kinds of picture, each for the first level (variant 0) and a second,
// half the size, of other colours (variant 1). Alpha stays at 128 and above,
// which DXT1 keeps opaque.
struct PictureCase {
  const char* name;
  Picture (*make)(uint32_t width, uint32_t height, int variant);
};
const PictureCase kPictures[] = {
    {"solid",
     [](uint32_t w, uint32_t h, int variant) {
       return Solid(w, h, variant == 0 ? Rgba{200, 100, 50, 180} : Rgba{30, 220, 140, 130});
     }},
    {"gradient",
     [](uint32_t w, uint32_t h, int variant) {
       return variant == 0 ? Gradient(w, h, {20, 200, 60, 255}, {30, -25, 10, -20})
                           : Gradient(w, h, {240, 10, 128, 140}, {-60, 70, -20, 30});
     }},
};

// Every level of every format comes back as its known pixels: a first level
// whose sides are not multiples of 4, and a second of half its size, the
// levels apart from each other and from the mip table.
TEST(DecodeTextureLevel, EachFormatGivesItsLevelsPixels) {
  for (const FormatCase& f : kFormats) {
    for (const PictureCase& kind : kPictures) {
      SCOPED_TRACE(std::string(f.name) + " " + kind.name);
      const std::vector<Picture> levels = {kind.make(6, 5, 0), kind.make(3, 2, 1)};
      const Bytes tex = test::MakeTex({f.code, 6, 5, {Encode(f, levels[0]), Encode(f, levels[1])}, 3, 5});
      for (size_t i = 0; i < levels.size(); ++i) {
        SCOPED_TRACE("level " + std::to_string(i));
        const std::optional<RgbaPicture> picture = DecodeTextureLevel(tex, i);
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(Mismatch(*picture, levels[i], f.shown, f.tolerance), "");
      }
    }
  }
}

TEST(DecodeTextureLevel, FormatsWithoutADecoderGiveNothing) {
  for (const uint8_t code : {48, 99}) {  // BC7, a code the table does not know
    SCOPED_TRACE("code " + std::to_string(code));
    EXPECT_FALSE(DecodeTextureLevel(test::MakeTex({code, 8, 8, test::BlockLevels(16, 8, 8, 2)}), 1).has_value());
  }
}

// An 8 x 8 DXT1 texture of two levels, 32 and 8 bytes, the second at offset 64
// of the 72 bytes.
Bytes TwoLevelDxt1() { return test::MakeTex({19, 8, 8, test::BlockLevels(8, 8, 8, 2)}); }

// The bytes without their last `count`.
Bytes CutShort(const Bytes& b, size_t count) { return Bytes(b.begin(), b.end() - static_cast<ptrdiff_t>(count)); }

TEST(DecodeTextureLevel, LevelsThatDoNotLieInTheTex) {
  const struct {
    const char* name;
    Bytes tex;
    size_t level;
    std::string message;
  } cases[] = {
      {"cut inside the last level", CutShort(TwoLevelDxt1(), 5), 1,
       "Mip level 1 of the texture (4 x 4, 8 bytes at offset 64) runs past the end of the TEX (67 bytes): "
       "5 bytes missing"},
      {"offset past the end",
       [] {
         Bytes tex = TwoLevelDxt1();
         test::Set32(tex, 16 + 8, 1000);
         return tex;
       }(),
       1, "Mip level 1 of the texture (4 x 4, 8 bytes at offset 1000) runs past the end of the TEX (72 bytes): "
          "936 bytes missing"},
      {"no such level", TwoLevelDxt1(), 2, "The texture has no mip level 2: it has 2 levels"},
      {"cut inside the mip table", CutShort(TwoLevelDxt1(), 72 - 20), 0,
       "The texture ends inside its header or mip table: it has 20 bytes, and no mip level to show"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::ErrorOf([&] { DecodeTextureLevel(c.tex, c.level); }), c.message);
  }
  // The level that is whole still decodes.
  EXPECT_TRUE(DecodeTextureLevel(CutShort(TwoLevelDxt1(), 5), 0).has_value());
}

TEST(ReadTextureLayout, LevelsHalveAndAreSizedByTheirFormat) {
  const struct {
    uint8_t code;
    uint32_t width, height;
    const char* name;
    std::vector<std::array<uint32_t, 3>> levels;  // width, height, bytes
  } cases[] = {
      {19, 8, 2, "DXT1", {{8, 2, 16}, {4, 1, 8}, {2, 1, 8}, {1, 1, 8}}},
      {7, 8, 2, "RGBA8", {{8, 2, 64}, {4, 1, 16}, {2, 1, 8}, {1, 1, 4}}},
      {31, 5, 9, "BC5", {{5, 9, 6 * 16}, {2, 4, 16}}},
      {25, 4, 4, "BC4", {{4, 4, 8}, {2, 2, 8}}},
      {99, 16, 4, "format 99", {{16, 4, 4 * 16}, {8, 2, 2 * 16}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Bytes> levels;
    for (const auto& l : c.levels) levels.push_back(test::Pattern(l[2], 1));
    const Bytes tex = test::MakeTex({c.code, c.width, c.height, levels, 7, 3});
    const std::optional<TextureLayout> layout = ReadTextureLayout(tex);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->formatCode, c.code);
    EXPECT_EQ(layout->formatName, c.name);
    EXPECT_EQ(layout->formatName + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + " " +
                  std::to_string(c.levels.size()) + " levels",
              DescribeTexture(tex));
    EXPECT_EQ(layout->width, c.width);
    EXPECT_EQ(layout->height, c.height);
    ASSERT_EQ(layout->levels.size(), c.levels.size());
    for (size_t i = 0; i < c.levels.size(); ++i) {
      SCOPED_TRACE("level " + std::to_string(i));
      const TextureLevel& l = layout->levels[i];
      EXPECT_EQ((std::array<uint32_t, 3>{l.width, l.height, static_cast<uint32_t>(l.size)}), c.levels[i]);
      EXPECT_EQ(l.offset, test::Get32(tex, 16 + 8 * i));  // the mip table's Offset
    }
  }
}

TEST(ReadTextureLayout, NothingWhenTheHeaderOrMipTableIsCut) {
  const Bytes tex = TwoLevelDxt1();  // header 16 bytes, mip table 16
  for (const size_t size : {0, 10, 16, 24, 31}) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    EXPECT_FALSE(ReadTextureLayout(std::span(tex).first(size)).has_value());
  }
  // The header and mip table whole, no level's bytes.
  const std::optional<TextureLayout> layout = ReadTextureLayout(std::span(tex).first(32));
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->levels.size(), 2u);
}

#ifndef _WIN32
// A PNG file of these pixels: one IDAT chunk, every row unfiltered.
Bytes Png(const Picture& p) {
  auto chunk = [](Bytes& out, const char* type, const Bytes& data) {
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(data.size() >> shift));
    out.insert(out.end(), body.begin(), body.end());
    const auto crc = static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(crc >> shift));
  };
  Bytes header;
  for (const uint32_t v : {p.width, p.height})
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<uint8_t>(v >> shift));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, R G B A, deflate, filter 0, no interlace
  Bytes rows;
  for (uint32_t y = 0; y < p.height; ++y) {
    rows.push_back(0);  // filter: none
    const auto row = p.pixels.begin() + static_cast<ptrdiff_t>(y * p.width * 4);
    rows.insert(rows.end(), row, row + p.width * 4);
  }
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", test::Deflate(rows));
  chunk(png, "IEND", {});
  return png;
}

// A picture compressed to DXT1 by the NVIDIA texture tools' nvcompress (Debian
// package libnvtt-bin), put into a texture by the import, shows the picture.
TEST(DecodeTextureLevel, Dxt1FromNvcompress) {
  const std::string nvcompress = "/usr/bin/nvcompress";
  if (!std::filesystem::exists(nvcompress)) GTEST_SKIP() << "no " << nvcompress;
  const test::TempDir dir;
  const Picture picture = Gradient(16, 8, {10, 240, 30, 255}, {15, -12, 8, 0});
  test::WriteFileBytes(dir / "in.png", Png(picture));
  const test::RunResult run = test::Run({"-bc1", "-nomips", dir / "in.png", dir / "out.dds"}, nvcompress);
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

  const Bytes tex = test::MakeTex({19, 16, 8, test::BlockLevels(8, 16, 8, 1)});
  const ByteBuffer imported = TexFromDds(tex, test::ReadFileBytes(dir / "out.dds"), "out.dds");
  const std::optional<RgbaPicture> decoded = DecodeTextureLevel(imported, 0);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(Mismatch(*decoded, picture, kFormats[1].shown, kFormats[1].tolerance), "");
}
#endif

}  // namespace
}  // namespace korvath
