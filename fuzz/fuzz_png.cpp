// Reading an arbitrary PNG: it fails with the program's own error, or gives a
// picture of at most 8191 x 8191 with four bytes a pixel, which is written
// again and read back the same. The input is read twice, as it is and with
// every whole chunk's CRC made right, so that mutations reach past the
// checksums into the chunks. A small picture is also encoded into the levels
// of a texture, in a format the input's last byte picks.
#include <zlib.h>

#include "FuzzUtil.h"
#include "formats/Png.h"
#include "formats/TextureEncode.h"

using namespace korvath;

namespace {

uint32_t Big32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

// The chunks after the signature, each given the CRC of its type and data.
fuzz::Bytes WithRightCrcs(const uint8_t* data, size_t size) {
  fuzz::Bytes png(data, data + size);
  size_t at = 8;
  while (at + 12 <= png.size() && Big32(&png[at]) <= png.size() - at - 12) {
    const uint32_t length = Big32(&png[at]);
    const auto crc = static_cast<uint32_t>(crc32(0L, &png[at + 4], length + 4));
    for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    at += size_t{12} + length;
  }
  return png;
}

void Check(std::span<const uint8_t> png, uint8_t pick) {
  RgbaPicture picture;
  if (!fuzz::Succeeds([&] { picture = DecodePng(png, "x.png"); })) return;
  fuzz::Require(picture.width >= 1 && picture.height >= 1 && picture.width <= kPngMaxSide &&
                    picture.height <= kPngMaxSide,
                "a picture read has sides of 1 to 8191");
  fuzz::Require(picture.pixels.size() == size_t{picture.width} * picture.height * 4,
                "a picture read has four bytes for each of its pixels");
  // Large pictures, which a few kilobytes of a grey PNG can hold, take too
  // long to write for every input.
  const size_t pixels = size_t{picture.width} * picture.height;
  if (pixels > 512 * 512) return;
  const RgbaPicture again = DecodePng(EncodePng(picture), "y.png");
  fuzz::Require(again.width == picture.width && again.height == picture.height && again.pixels == picture.pixels,
                "a picture written reads back the same");
  if (pixels <= 1024) {
    constexpr uint8_t kCodes[] = {7, 19, 21, 25, 31, 42};
    const std::vector<ByteBuffer> levels = EncodeTextureLevels(picture, kCodes[pick % 6], 1 + pick / 6 % 4);
    fuzz::Require(!levels.empty(), "a picture encodes into its levels");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t pick = size > 0 ? data[size - 1] : 0;
  Check({data, size}, pick);
  if (size > 8) Check(WithRightCrcs(data, size), pick);
  return 0;
}
