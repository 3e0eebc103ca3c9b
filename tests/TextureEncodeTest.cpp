// Pictures encoded into a TEX's levels: each format's levels decoded back,
// the smaller levels made with a filter, the levels' sizes, and the formats
// and pictures that are refused.
#include "formats/TextureEncode.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestUtil.h"

namespace korvath {
namespace {

using test::Bytes;
using Rgba = std::array<uint8_t, 4>;

RgbaPicture Solid(uint32_t width, uint32_t height, Rgba colour) {
  RgbaPicture p{width, height, {}};
  for (size_t i = 0; i < size_t{width} * height; ++i) p.pixels.insert(p.pixels.end(), colour.begin(), colour.end());
  return p;
}

// Colours that change along x alone, so the colours of each 4 x 4 block lie
// on one line, which block compression keeps closely. Alpha stays at 128 and
// above, which DXT1 keeps opaque.
RgbaPicture Gradient(uint32_t width, uint32_t height) {
  RgbaPicture p{width, height, {}};
  const Rgba from = {20, 220, 60, 250};
  const std::array<int, 4> step = {25, -20, 12, -10};
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c) p.pixels.push_back(static_cast<uint8_t>(from[c] + step[c] * static_cast<int>(x)));
  return p;
}

Rgba At(const RgbaPicture& p, uint32_t x, uint32_t y) {
  const size_t i = (size_t{y} * p.width + x) * 4;
  return {p.pixels[i], p.pixels[i + 1], p.pixels[i + 2], p.pixels[i + 3]};
}

// The levels in a TEX of their format, as the TEX's levels decode.
std::vector<RgbaPicture> RoundTrip(const RgbaPicture& picture, uint8_t code, size_t levelCount) {
  std::vector<Bytes> levels;
  for (const ByteBuffer& level : EncodeTextureLevels(picture, code, levelCount))
    levels.emplace_back(level.begin(), level.end());
  const Bytes tex = test::MakeTex({code, picture.width, picture.height, levels});
  std::vector<RgbaPicture> decoded;
  for (size_t i = 0; i < levelCount; ++i) decoded.push_back(DecodeTextureLevel(tex, i).value());
  return decoded;
}

// The pixel where `got` is farther than `tolerance` in any channel from what
// the format shows of `want`, in words; empty when none is.
std::string Mismatch(const RgbaPicture& got, const RgbaPicture& want, Rgba (*shown)(Rgba), int tolerance) {
  if (got.width != want.width || got.height != want.height)
    return "size " + std::to_string(got.width) + " x " + std::to_string(got.height);
  for (uint32_t y = 0; y < want.height; ++y)
    for (uint32_t x = 0; x < want.width; ++x) {
      const Rgba g = At(got, x, y), w = shown(At(want, x, y));
      for (size_t c = 0; c < 4; ++c)
        if (std::abs(g[c] - w[c]) > tolerance)
          return "pixel " + std::to_string(x) + "," + std::to_string(y) + " channel " + std::to_string(c) + ": " +
                 std::to_string(g[c]) + ", not " + std::to_string(w[c]);
    }
  return {};
}

// Each format with an encoder, and which of a picture's channels it shows.
// The block formats' bounds: for DXT colours, 5-6-5 endpoints and the blends
// between them; 4 bits for DXT3's alpha; for BC4, BC5 and DXT5's alpha, half
// a step of the 8 values between a block's extremes, which on the gradient
// (25 a pixel in R) are 75 from each other.
const struct FormatCase {
  const char* name;
  uint8_t code;
  Rgba (*shown)(Rgba);
  int tolerance;
} kFormats[] = {
    {"32-bit", 7, [](Rgba p) { return p; }, 0},
    {"DXT1", 19, [](Rgba p) { return Rgba{p[0], p[1], p[2], 255}; }, 6},
    {"DXT3", 21, [](Rgba p) { return p; }, 8},
    {"DXT5", 42, [](Rgba p) { return p; }, 6},
    {"BC4", 25, [](Rgba p) { return Rgba{p[0], p[0], p[0], 255}; }, 6},
    {"BC5", 31, [](Rgba p) { return Rgba{p[0], p[1], 0, 255}; }, 6},
};

// The first level is the picture, within the format's bound; the smaller
// levels of one colour are that colour.
TEST(EncodeTextureLevels, EachFormatKeepsThePicture) {
  const struct {
    const char* name;
    RgbaPicture picture;
  } pictures[] = {
      {"solid", Solid(9, 6, {200, 100, 50, 180})},
      {"gradient", Gradient(9, 6)},
  };
  for (const FormatCase& f : kFormats) {
    for (const auto& p : pictures) {
      SCOPED_TRACE(std::string(f.name) + " " + p.name);
      const std::vector<RgbaPicture> levels = RoundTrip(p.picture, f.code, 3);
      EXPECT_EQ(Mismatch(levels[0], p.picture, f.shown, f.tolerance), "");
      if (std::string(p.name) != "solid") continue;
      for (size_t i = 1; i < levels.size(); ++i) {
        SCOPED_TRACE("level " + std::to_string(i));
        const RgbaPicture& level = levels[i];
        EXPECT_EQ(Mismatch(level, Solid(level.width, level.height, At(p.picture, 0, 0)), f.shown, f.tolerance + 1),
                  "");
      }
    }
  }
}

// Black and white pixels in turn, opaque.
RgbaPicture Checkerboard(uint32_t width, uint32_t height) {
  RgbaPicture p{width, height, {}};
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t v = (x + y) % 2 ? 255 : 0;
      p.pixels.insert(p.pixels.end(), {v, v, v, 255});
    }
  return p;
}

// Point sampling would make every smaller level of a 1-pixel checkerboard
// black or white; a filter makes them grey, everywhere up to the edges.
TEST(EncodeTextureLevels, SmallerLevelsAreFilteredNotSampled) {
  const std::vector<RgbaPicture> levels = RoundTrip(Checkerboard(16, 12), 7, 5);  // down to 1 x 1
  for (size_t i = 1; i < levels.size(); ++i)
    for (uint32_t y = 0; y < levels[i].height; ++y)
      for (uint32_t x = 0; x < levels[i].width; ++x) {
        SCOPED_TRACE("level " + std::to_string(i) + " pixel " + std::to_string(x) + "," + std::to_string(y));
        const Rgba p = At(levels[i], x, y);
        EXPECT_EQ(p[0], p[1]);
        EXPECT_EQ(p[0], p[2]);
        EXPECT_GT(p[0], 100);
        EXPECT_LT(p[0], 230);
        EXPECT_EQ(p[3], 255);
      }
}

// What the filter does with colour, data and alpha, at one pixel of the
// second level.
TEST(EncodeTextureLevels, ColourIsBlendedAsLightDataAsNumbersAlphaAsCoverage) {
  // Opaque red and clear green columns in turn.
  RgbaPicture stripes{16, 16, {}};
  for (size_t i = 0; i < 16 * 16; ++i) {
    const Rgba colour = i % 2 ? Rgba{0, 255, 0, 0} : Rgba{255, 0, 0, 255};
    stripes.pixels.insert(stripes.pixels.end(), colour.begin(), colour.end());
  }
  const struct {
    const char* name;
    RgbaPicture picture;
    uint8_t code;
    uint32_t x, y;  // the pixel of the second level looked at
    Rgba expected;
    int tolerance;
  } cases[] = {
      // Half the light of white is 188 in sRGB; averaging the stored values
      // would give 128.
      {"colour in sRGB", Checkerboard(16, 16), 7, 4, 4, {188, 188, 188, 255}, 2},
      // BC5's R and G are numbers (a normal's x and y): their mean.
      {"data linearly", Checkerboard(16, 16), 31, 4, 4, {128, 128, 0, 255}, 2},
      // The clear pixels' green does not bleed into the red: what shows is
      // red at half coverage.
      {"colour weighted by alpha", stripes, 7, 4, 4, {255, 0, 0, 128}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Rgba got = At(RoundTrip(c.picture, c.code, 2)[1], c.x, c.y);
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.expected[i], c.tolerance) << "channel " << i;
  }
}

// Each side halves, the remainder dropped, down to 1; the bytes are those of
// a level of that size, and the TEX made of them decodes every level.
TEST(EncodeTextureLevels, LevelsHaveTheTexsSizes) {
  const struct {
    uint8_t code;
    uint32_t width, height;
    std::vector<size_t> bytes;
  } cases[] = {
      {19, 20, 12, {5 * 3 * 8, 3 * 2 * 8, 2 * 1 * 8, 8}},         // 20 x 12, 10 x 6, 5 x 3, 2 x 1
      {7, 20, 12, {20 * 12 * 4, 10 * 6 * 4, 5 * 3 * 4, 2 * 4}},  //
      {31, 20, 12, {5 * 3 * 16, 3 * 2 * 16, 2 * 1 * 16, 16}},    //
      {25, 3, 2, {8, 8, 8, 8}},                                  // 3 x 2, then 1 x 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code) + ", " + std::to_string(c.width) + " x " + std::to_string(c.height));
    const RgbaPicture picture = Gradient(c.width, c.height);
    std::vector<size_t> bytes;
    for (const ByteBuffer& level : EncodeTextureLevels(picture, c.code, c.bytes.size())) bytes.push_back(level.size());
    EXPECT_EQ(bytes, c.bytes);
    const std::vector<RgbaPicture> levels = RoundTrip(picture, c.code, c.bytes.size());
    for (size_t i = 0; i < levels.size(); ++i) {
      EXPECT_EQ(levels[i].width, std::max<uint32_t>(c.width >> i, 1)) << "level " << i;
      EXPECT_EQ(levels[i].height, std::max<uint32_t>(c.height >> i, 1)) << "level " << i;
    }
  }
}

TEST(EncodeTextureLevels, RefusesWhatItCannotEncode) {
  RgbaPicture short1 = Solid(4, 4, {1, 2, 3, 4});
  short1.pixels.pop_back();
  const struct {
    const char* name;
    RgbaPicture picture;
    uint8_t code;
    std::string message;
  } cases[] = {
      {"BC7", Solid(4, 4, {}), 48, "Cannot encode a texture in BC7: there is no encoder for that format"},
      {"unknown code", Solid(4, 4, {}), 99,
       "Cannot encode a texture in format 99: there is no encoder for that format"},
      {"no pixels", Solid(0, 4, {}), 19, "A picture of 0 x 4 pixels with 0 bytes cannot be a texture"},
      {"a byte short", short1, 19, "A picture of 4 x 4 pixels with 63 bytes cannot be a texture"},
      {"wider than a TEX", Solid(8192, 1, {}), 7, "A picture of 8192 x 1 pixels with 32768 bytes cannot be a texture"},
      {"higher than a TEX", Solid(1, 8192, {}), 7,
       "A picture of 1 x 8192 pixels with 32768 bytes cannot be a texture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::ErrorOf([&] { EncodeTextureLevels(c.picture, c.code, 2); }), c.message);
  }
}

}  // namespace
}  // namespace korvath
