// PNG images: a picture written and read back, PNGs of every kind read into
// R G B A, and the files that are refused, each with its message.
#include "formats/Png.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PngFixtures.h"
#include "TestUtil.h"

namespace korvath {
namespace {

using test::Bytes;
using test::MakePng;
using test::PngContent;

// Pixels whose every byte differs from its neighbours', alpha included.
RgbaPicture Varied(uint32_t width, uint32_t height) {
  RgbaPicture p{width, height, {}};
  for (size_t i = 0; i < size_t{width} * height * 4; ++i) p.pixels.push_back(static_cast<uint8_t>(i * 37 + i / 5));
  return p;
}

TEST(Png, PicturesComeBackExactly) {
  for (const auto& [width, height] : std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}, {7, 3}, {3, 11}, {33, 5}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    const RgbaPicture picture = Varied(width, height);
    const ByteBuffer png = EncodePng(picture);
    const RgbaPicture back = DecodePng(png, "x.png");
    EXPECT_EQ(back.width, width);
    EXPECT_EQ(back.height, height);
    EXPECT_EQ(back.pixels, picture.pixels);
  }
}

// A grey ramp of 2-bit samples over 9 x 9 pixels, interlaced or not: every
// pass of Adam7 has pixels, and rows end inside a byte.
PngContent GreyRamp(bool interlaced) {
  PngContent content{9, 9, 2, test::kGrey};
  for (uint16_t i = 0; i < 81; ++i) content.samples.push_back(static_cast<uint16_t>((i + i / 9) % 4));
  content.interlaced = interlaced;
  return content;
}
std::vector<uint8_t> GreyRampRgba() {
  std::vector<uint8_t> rgba;
  for (int i = 0; i < 81; ++i) {
    const auto v = static_cast<uint8_t>((i + i / 9) % 4 * 85);
    rgba.insert(rgba.end(), {v, v, v, 255});
  }
  return rgba;
}

// 8-bit R G B A samples of a 7 x 5 picture, all different, as samples.
PngContent RgbaContent(bool interlaced) {
  const RgbaPicture p = Varied(7, 5);
  PngContent content{7, 5, 8, test::kRgba, std::vector<uint16_t>(p.pixels.begin(), p.pixels.end())};
  content.interlaced = interlaced;
  return content;
}

TEST(Png, EveryKindOfPngReadsAsRgba) {
  const struct {
    const char* name;
    PngContent content;
    std::vector<uint8_t> rgba;
  } cases[] = {
      {"palette, 2 bits, tRNS for the first two entries",
       {3, 1, 2, test::kPalette, {2, 0, 1}, {10, 20, 30, 40, 50, 60, 70, 80, 90}, {255, 128}},
       {70, 80, 90, 255, 10, 20, 30, 255, 40, 50, 60, 128}},
      {"palette, 8 bits, no tRNS", {2, 1, 8, test::kPalette, {1, 0}, {1, 2, 3, 250, 251, 252}},
       {250, 251, 252, 255, 1, 2, 3, 255}},
      {"grey, 1 bit", {3, 1, 1, test::kGrey, {1, 0, 1}}, {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"grey, 4 bits", {2, 1, 4, test::kGrey, {3, 15}}, {51, 51, 51, 255, 255, 255, 255, 255}},
      {"grey, 8 bits, tRNS for grey 7", {2, 1, 8, test::kGrey, {7, 8}, {}, {0, 7}}, {7, 7, 7, 0, 8, 8, 8, 255}},
      {"grey and alpha, 8 bits", {2, 1, 8, test::kGreyAlpha, {9, 200, 100, 0}}, {9, 9, 9, 200, 100, 100, 100, 0}},
      // 16-bit samples go to the nearest 8-bit value: 0x12FF is 18.9 x 257,
      // 0x0081 is 0.502 x 257; their high bytes would give 18 and 0.
      {"grey and alpha, 16 bits", {1, 1, 16, test::kGreyAlpha, {0x12FF, 0x0081}}, {19, 19, 19, 1}},
      {"RGB, 8 bits", {2, 1, 8, test::kRgb, {1, 2, 3, 4, 5, 6}}, {1, 2, 3, 255, 4, 5, 6, 255}},
      {"RGB, 16 bits", {2, 1, 16, test::kRgb, {0xFFFF, 0x12FF, 0x0081, 0x0000, 0x8000, 0x7F7F}},
       {255, 19, 1, 255, 0, 128, 127, 255}},
      {"RGB, 16 bits, tRNS for one colour",
       {2, 1, 16, test::kRgb, {0x0102, 0x0304, 0x0506, 0xFFFF, 0xFFFF, 0xFFFF}, {}, {1, 2, 3, 4, 5, 6}},
       {1, 3, 5, 0, 255, 255, 255, 255}},
      {"RGBA, 16 bits", {1, 1, 16, test::kRgba, {0x0000, 0xFFFF, 0x8080, 0x4000}}, {0, 255, 128, 64}},
      {"RGBA, 8 bits", RgbaContent(false), Varied(7, 5).pixels},
      {"RGBA, 8 bits, interlaced", RgbaContent(true), Varied(7, 5).pixels},
      {"grey, 2 bits", GreyRamp(false), GreyRampRgba()},
      {"grey, 2 bits, interlaced", GreyRamp(true), GreyRampRgba()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RgbaPicture picture;
    ASSERT_EQ(test::ErrorOf([&] { picture = DecodePng(MakePng(c.content), "x.png"); }), "");
    EXPECT_EQ(picture.width, c.content.width);
    EXPECT_EQ(picture.height, c.content.height);
    EXPECT_EQ(picture.pixels, c.rgba);
  }
}

// A small PNG whose bytes the cases below change.
Bytes SmallPng() { return MakePng(RgbaContent(false)); }

Bytes Cut(const Bytes& b, size_t size) { return Bytes(b.begin(), b.begin() + static_cast<ptrdiff_t>(size)); }

// An IHDR of this size, then an IDAT of a few bytes and IEND.
Bytes ClaimedSize(uint32_t width, uint32_t height) {
  PngContent content{1, 1, 8, test::kRgba, {1, 2, 3, 4}};
  Bytes png = MakePng(content);
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
  }
  const Bytes fixed = test::PngChunk("IHDR", Bytes(png.begin() + 16, png.begin() + 29));
  std::copy(fixed.begin(), fixed.end(), png.begin() + 8);
  return png;
}

TEST(Png, RefusedFilesSayWhyAndWhatToDo) {
  const Bytes png = SmallPng();
  const size_t idat = test::FindPngChunk(png, "IDAT");
  const struct {
    const char* name;
    Bytes file;
    std::string message;
  } cases[] = {
      {"empty", {}, "\"x.png\" is empty; save the picture as PNG"},
      {"text", test::ToBytes("not a picture"), "\"x.png\" is not a PNG image; save the picture as PNG"},
      {"a JPEG", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'},
       "\"x.png\" is a JPEG image, not a PNG image; save the picture as PNG"},
      {"inside the signature", Cut(png, 5),
       "\"x.png\" is cut short: it ends after 5 bytes, inside its signature; save it again as PNG"},
      {"inside IHDR", Cut(png, 20),
       "\"x.png\" is cut short: it ends after 20 bytes, inside its header; save it again as PNG"},
      {"inside IDAT", Cut(png, idat + 30),
       "\"x.png\" is cut short: it ends after " + std::to_string(idat + 30) +
           " bytes, inside its pixels; save it again as PNG"},
      {"IDAT's CRC wrong",
       [&] {
         Bytes b = png;
         b[test::FindPngChunk(b, "IEND") - 1] ^= 1;  // the last byte of IDAT's CRC
         return b;
       }(),
       "\"x.png\" is damaged (IDAT: CRC error); save it again as PNG"},
      {"IHDR's CRC wrong",
       [&] {
         Bytes b = png;
         b[8 + 8 + 13] ^= 0x80;
         return b;
       }(),
       "\"x.png\" is damaged (IHDR: CRC error); save it again as PNG"},
      {"8192 wide", ClaimedSize(8192, 1),
       "\"x.png\" is 8192 x 1 pixels, larger than a texture can be (8191 x 8191 at most); scale it down"},
      {"8192 high", ClaimedSize(1, 8192),
       "\"x.png\" is 1 x 8192 pixels, larger than a texture can be (8191 x 8191 at most); scale it down"},
      // Pixels that could not be allocated at all.
      {"the largest a PNG can claim", ClaimedSize(0x7FFFFFFF, 0x7FFFFFFF),
       "\"x.png\" is 2147483647 x 2147483647 pixels, larger than a texture can be (8191 x 8191 at most); "
       "scale it down"},
      // 268 MB of pixels that a few bytes cannot hold: refused before they are allocated.
      {"8191 x 8191 in a few bytes", ClaimedSize(8191, 8191),
       "\"x.png\" is damaged (its 8191 x 8191 pixels cannot fit in its " +
           std::to_string(ClaimedSize(8191, 8191).size()) + " bytes); save it again as PNG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::ErrorOf([&] { DecodePng(c.file, "x.png"); }), c.message);
  }
}

}  // namespace
}  // namespace korvath
