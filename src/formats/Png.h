// PNG images with libpng: a picture written as an 8-bit R G B A PNG, and any
// PNG read back into R G B A pixels.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "formats/TexturePicture.h"
#include "util/ByteBuffer.h"

namespace korvath {

// The largest side a PNG may have to be read: the most a TEX holds, 13 bits
// of its header for each side.
inline constexpr uint32_t kPngMaxSide = 8191;

// The picture as a PNG: 8-bit R G B A, not interlaced, libpng's default
// compression. Throws korvath::Error when the picture's pixels are not four
// bytes for each of its pixels, or it has a side of 0.
ByteBuffer EncodePng(const RgbaPicture& picture);

// Any PNG that libpng reads (palette, grey, grey and alpha, RGB, RGBA; 1 to
// 16 bits; tRNS; interlaced) as 8-bit R G B A: grey copied to R, G and B,
// alpha 255 where the file has none, 16-bit samples scaled to the nearest
// 8-bit value. Colour management (gAMA, iCCP, sRGB ...) is not applied: the
// values are those stored. Throws korvath::Error, with one line that names
// pngName and says what to do, when the bytes are not a PNG, are cut short or
// damaged, or hold a picture larger than kPngMaxSide a side (refused before
// its pixels are allocated).
RgbaPicture DecodePng(std::span<const uint8_t> png, const std::string& pngName);

}  // namespace korvath
