#include "formats/TexturePicture.h"

#include <squish.h>

#include <algorithm>

#include "formats/TexHeader.h"
#include "util/Error.h"

namespace korvath {

namespace {

constexpr size_t kDxt5BlockBytes = 16;
constexpr size_t kChannelBlockBytes = 8;  // one channel of BC4 or BC5, laid out as DXT5's alpha
constexpr size_t kBc4BlockBytes = kChannelBlockBytes;
constexpr size_t kBc5BlockBytes = 2 * kChannelBlockBytes;

// One channel of BC4 or BC5 blocks, the 8 bytes at `at` in each block of
// `blockBytes`, decoded into the A bytes of R G B A pixels. Such a channel is
// laid out exactly as the alpha half of a DXT5 block, and squish decodes it
// as that: squish 1.15 writes BC4 and BC5 blocks, but its Decompress reads
// them as DXT1 colour blocks. The colour halves stay zero and their pixels
// are not looked at. squish writes only the pixels inside the level, also
// where its sides are not multiples of 4.
std::vector<uint8_t> DecodeChannel(std::span<const uint8_t> blocks, size_t blockBytes, size_t at, uint32_t width,
                                   uint32_t height) {
  const size_t count = blocks.size() / blockBytes;
  std::vector<uint8_t> dxt5(count * kDxt5BlockBytes);
  for (size_t i = 0; i < count; ++i)
    std::copy_n(blocks.begin() + static_cast<ptrdiff_t>(i * blockBytes + at), kChannelBlockBytes,
                dxt5.begin() + static_cast<ptrdiff_t>(i * kDxt5BlockBytes));
  std::vector<uint8_t> rgba(size_t{width} * height * 4);
  squish::DecompressImage(rgba.data(), static_cast<int>(width), static_cast<int>(height), dxt5.data(),
                          squish::kDxt5);
  return rgba;
}

std::string ByteCount(uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

}  // namespace

std::optional<TextureLayout> ReadTextureLayout(std::span<const uint8_t> tex) {
  const Texture t = ReadTexture(tex);
  if (t.cut) return std::nullopt;
  const TexHeader& h = t.header;
  TextureLayout layout;
  layout.formatCode = h.pixelFormat;
  layout.formatName = TexFormatName(h.pixelFormat);
  layout.width = h.Width();
  layout.height = h.Height();
  ForEachLevel(h, LevelFormat(FindFormat(h.pixelFormat)), h.MipCount(), [&](uint32_t i, const TexLevelSize& level) {
    // At most 8191 x 8191 pixels of 16 bytes a block or 4 bytes a pixel: far
    // below what a size_t holds.
    layout.levels.push_back({level.width, level.height, t.mipOffsets[i], static_cast<size_t>(level.bytes)});
  });
  return layout;
}

std::optional<RgbaPicture> DecodeTextureLevel(std::span<const uint8_t> tex, size_t level) {
  const std::optional<TextureLayout> layout = ReadTextureLayout(tex);
  if (!layout)
    throw Error("The texture ends inside its header or mip table: it has " + ByteCount(tex.size()) +
                ", and no mip level to show");
  if (level >= layout->levels.size())
    throw Error("The texture has no mip level " + std::to_string(level) + ": it has " +
                std::to_string(layout->levels.size()) + (layout->levels.size() == 1 ? " level" : " levels"));
  const TexFormat* format = FindFormat(layout->formatCode);
  const DdsFormat pixelFormat = LevelFormat(format);
  int squishFlag = 0;
  switch (pixelFormat) {
    case DdsFormat::BC1: squishFlag = squish::kDxt1; break;
    case DdsFormat::BC2: squishFlag = squish::kDxt3; break;
    case DdsFormat::BC3: squishFlag = squish::kDxt5; break;
    case DdsFormat::Rgba32:
    case DdsFormat::BC4:
    case DdsFormat::BC5: break;
    default: return std::nullopt;
  }

  const TextureLevel& l = layout->levels[level];
  const uint64_t end = uint64_t{l.offset} + l.size;
  if (end > tex.size())
    throw Error("Mip level " + std::to_string(level) + " of the texture (" + std::to_string(l.width) + " x " +
                std::to_string(l.height) + ", " + ByteCount(l.size) + " at offset " + std::to_string(l.offset) +
                ") runs past the end of the TEX (" + ByteCount(tex.size()) + "): " + ByteCount(end - tex.size()) +
                " missing");
  const std::span<const uint8_t> bytes = tex.subspan(l.offset, l.size);

  RgbaPicture picture{l.width, l.height, {}};
  const size_t pixelCount = size_t{l.width} * l.height;
  if (pixelFormat == DdsFormat::Rgba32) {
    picture.pixels.assign(bytes.begin(), bytes.end());
  } else if (pixelFormat == DdsFormat::BC4) {
    // Grey: the one channel in R, G and B.
    const std::vector<uint8_t> red = DecodeChannel(bytes, kBc4BlockBytes, 0, l.width, l.height);
    picture.pixels.resize(pixelCount * 4);
    for (size_t i = 0; i < pixelCount; ++i) {
      const uint8_t r = red[i * 4 + 3];
      std::fill_n(picture.pixels.begin() + static_cast<ptrdiff_t>(i * 4), 3, r);
      picture.pixels[i * 4 + 3] = 0xFF;
    }
  } else if (pixelFormat == DdsFormat::BC5) {
    // Each block is the red channel's 8 bytes, then the green one's.
    const std::vector<uint8_t> red = DecodeChannel(bytes, kBc5BlockBytes, 0, l.width, l.height);
    const std::vector<uint8_t> green = DecodeChannel(bytes, kBc5BlockBytes, kChannelBlockBytes, l.width, l.height);
    picture.pixels.resize(pixelCount * 4);
    for (size_t i = 0; i < pixelCount; ++i) {
      picture.pixels[i * 4] = red[i * 4 + 3];
      picture.pixels[i * 4 + 1] = green[i * 4 + 3];
      picture.pixels[i * 4 + 2] = 0;
      picture.pixels[i * 4 + 3] = 0xFF;
    }
  } else {
    picture.pixels.resize(pixelCount * 4);
    squish::DecompressImage(picture.pixels.data(), static_cast<int>(l.width), static_cast<int>(l.height),
                            bytes.data(), squishFlag);
  }
  return picture;
}

}  // namespace korvath
