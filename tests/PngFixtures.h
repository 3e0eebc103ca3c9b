// PNG images for the tests and the fuzz seeds, written chunk by chunk with
// zlib alone (its deflate and CRC-32), independent of libpng and of the
// program's own code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Fixtures.h"

namespace korvath::test {

// A PNG's colour types.
enum PngColour : uint8_t { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

// What a PNG holds: the fields of its header, its samples, palette and tRNS.
struct PngContent {
  uint32_t width = 0, height = 0;
  uint8_t bitDepth = 8;  // 1, 2, 4, 8 or 16, as the colour type allows
  uint8_t colour = kRgba;
  // Row by row, each pixel's samples in the file's order (one palette index
  // for kPalette), each within the bit depth.
  std::vector<uint16_t> samples;
  Bytes palette;  // PLTE's data, R G B an entry; none when empty
  Bytes trns;     // tRNS's data as stored; none when empty
  bool interlaced = false;  // Adam7
};

// The signature, IHDR, PLTE and tRNS when given, one IDAT of the rows (each
// with filter byte 0, samples packed from the high bits, 16-bit samples
// high byte first) deflated by zlib, and IEND.
Bytes MakePng(const PngContent& content);

// One chunk: the data's length, the type, the data, the CRC-32 of type and data.
Bytes PngChunk(const char (&type)[5], const Bytes& data);

// The 8 bytes of the PNG signature.
Bytes PngSignature();

// Where the chunk of this type starts (at its length field) in a PNG; the
// size of the file when it has none.
size_t FindPngChunk(const Bytes& png, const char (&type)[5]);

}  // namespace korvath::test
