#include "formats/TextureEncode.h"

#include <squish.h>
#include <stb_image_resize.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "formats/TexHeader.h"
#include "util/Error.h"

namespace korvath {

namespace {

constexpr int kAlphaChannel = 3;

// How a format's levels are made: its libsquish flags (0 for the 32-bit
// pixels, stored as they are), and whether its R G B are colour, resized in
// sRGB and weighted by alpha, or data that the GPU reads linearly (BC4 and
// BC5 have no sRGB form) and whose alpha the texture does not keep.
struct Encoding {
  int squishFlags;
  bool colour;
};

Encoding EncodingOf(uint8_t formatCode) {
  // The iterative cluster fit tries the most endpoint pairs. Colour error is
  // counted alike in R, G and B (no perceptual metric), and not weighted by
  // alpha: the encoded colour of a translucent pixel is what the GPU blends.
  constexpr int kColourFit = squish::kColourIterativeClusterFit;
  switch (LevelFormat(FindFormat(formatCode))) {
    case DdsFormat::Rgba32: return {0, true};
    case DdsFormat::BC1: return {squish::kDxt1 | kColourFit, true};
    case DdsFormat::BC2: return {squish::kDxt3 | kColourFit, true};
    case DdsFormat::BC3: return {squish::kDxt5 | kColourFit, true};
    // libsquish codes R into a BC4 block, R and G into a BC5 block, each as
    // DXT5 codes alpha.
    case DdsFormat::BC4: return {squish::kBc4, false};
    case DdsFormat::BC5: return {squish::kBc5, false};
    default: break;
  }
  throw Error("Cannot encode a texture in " + TexFormatName(formatCode) + ": there is no encoder for that format");
}

// The picture at another size, resized from its full size.
std::vector<uint8_t> Resized(const RgbaPicture& picture, uint32_t width, uint32_t height, bool colour) {
  std::vector<uint8_t> out(size_t{width} * height * 4);
  const int done = stbir_resize_uint8_generic(
      picture.pixels.data(), static_cast<int>(picture.width), static_cast<int>(picture.height), 0, out.data(),
      static_cast<int>(width), static_cast<int>(height), 0, 4, colour ? kAlphaChannel : STBIR_ALPHA_CHANNEL_NONE, 0,
      STBIR_EDGE_CLAMP, STBIR_FILTER_MITCHELL, colour ? STBIR_COLORSPACE_SRGB : STBIR_COLORSPACE_LINEAR, nullptr);
  // Its only failure, with sizes of at least 1, is an allocation.
  if (!done) throw std::bad_alloc();
  return out;
}

}  // namespace

std::vector<ByteBuffer> EncodeTextureLevels(const RgbaPicture& picture, uint8_t formatCode, size_t levelCount) {
  const Encoding encoding = EncodingOf(formatCode);
  // The level sizes are the TEX's own: those of a header of the picture's size.
  TexHeader header{};
  header.infoOp = picture.height << 19 | picture.width << 6;
  if (picture.width == 0 || picture.height == 0 || header.Width() != picture.width ||
      header.Height() != picture.height || picture.pixels.size() != uint64_t{picture.width} * picture.height * 4)
    throw Error("A picture of " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                " pixels with " + std::to_string(picture.pixels.size()) + " bytes cannot be a texture");

  std::vector<ByteBuffer> levels;
  const uint32_t count = static_cast<uint32_t>(std::min<size_t>(levelCount, UINT32_MAX));
  ForEachLevel(header, LevelFormat(FindFormat(formatCode)), count, [&](uint32_t i, const TexLevelSize& size) {
    std::vector<uint8_t> resized;
    const uint8_t* pixels = picture.pixels.data();
    if (i > 0) {
      resized = Resized(picture, size.width, size.height, encoding.colour);
      pixels = resized.data();
    }
    ByteBuffer& level = levels.emplace_back(static_cast<size_t>(size.bytes));
    if (encoding.squishFlags == 0) {
      std::memcpy(level.data(), pixels, level.size());
      return;
    }
    const auto width = static_cast<int>(size.width), height = static_cast<int>(size.height);
    if (static_cast<uint64_t>(squish::GetStorageRequirements(width, height, encoding.squishFlags)) != size.bytes)
      throw Error("A texture level of " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels does not take the bytes its TEX holds for it");
    squish::CompressImage(pixels, width, height, level.data(), encoding.squishFlags);
  });
  return levels;
}

}  // namespace korvath
