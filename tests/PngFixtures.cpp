/*
 * Builds PNG files in memory. MakePng packs the samples into rows, for the whole picture or for
 * each Adam7 pass in turn, gathers them in one buffer, deflates that as a single stream and frames
 * it with PngChunk. FindPngChunk walks the same framing by the length fields, without checking any
 * CRC.
 */
#include "PngFixtures.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace korvath::test {

namespace {

void SetBig32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

unsigned Channels(uint8_t colour) {
  switch (colour) {
    case kGrey:
    case kPalette: return 1;
    case kGreyAlpha: return 2;
    case kRgb: return 3;
    case kRgba: return 4;
    default: throw std::invalid_argument("no such PNG colour type");
  }
}

// The rows of one picture (a whole one, or one pass of an interlaced one):
// the pixels at x0 + i * dx, y0 + j * dy, each row after a filter byte 0.
void PutRows(Bytes& out, const PngContent& content, uint32_t x0, uint32_t y0, uint32_t dx, uint32_t dy) {
  const unsigned channels = Channels(content.colour);
  // In a picture 4 pixels wide the second pass starts at x = 4; without this return it would still
  // add a filter byte for each of its rows.
  if (x0 >= content.width) return;  // a pass with no columns has no rows either
  for (uint32_t y = y0; y < content.height; y += dy) {
    out.push_back(0);
    unsigned bits = 0, acc = 0;
    for (uint32_t x = x0; x < content.width; x += dx) {
      for (unsigned c = 0; c < channels; ++c) {
        // Too few samples make at() throw std::out_of_range.
        const uint16_t sample = content.samples.at((size_t{y} * content.width + x) * channels + c);
        if (content.bitDepth == 16) {
          out.insert(out.end(), {static_cast<uint8_t>(sample >> 8), static_cast<uint8_t>(sample)});
        } else if (content.bitDepth == 8) {
          out.push_back(static_cast<uint8_t>(sample));
        } else {
          // The first sample ends up in the highest bits: 2-bit samples 1, 2, 3, 0 give 0x6C. A
          // sample wider than the bit depth would spoil its neighbours.
          acc = acc << content.bitDepth | sample;
          bits += content.bitDepth;
          // Depths 1, 2 and 4 divide 8, so the count meets 8 exactly.
          if (bits == 8) {
            out.push_back(static_cast<uint8_t>(acc));
            bits = acc = 0;
          }
        }
      }
    }
    // Nine 2-bit samples leave one over: a 3 becomes 0xC0, and the next row starts on a fresh
    // byte.
    if (bits > 0) out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
  }
}

}  // namespace

Bytes PngSignature() { return {0x89, 'P', 'N', 'G', 13, 10, 26, 10}; }

Bytes PngChunk(const char (&type)[5], const Bytes& data) {
  Bytes chunk(12 + data.size());
  SetBig32(chunk.data(), static_cast<uint32_t>(data.size()));
  std::memcpy(chunk.data() + 4, type, 4);
  std::copy(data.begin(), data.end(), chunk.begin() + 8);
  // The CRC skips the length field, and with no data, as in IEND, still covers the type.
  const uLong crc = crc32(0L, chunk.data() + 4, static_cast<uInt>(4 + data.size()));
  SetBig32(chunk.data() + 8 + data.size(), static_cast<uint32_t>(crc));
  return chunk;
}

Bytes MakePng(const PngContent& content) {
  Bytes ihdr(13);
  SetBig32(&ihdr[0], content.width);
  SetBig32(&ihdr[4], content.height);
  ihdr[8] = content.bitDepth;
  ihdr[9] = content.colour;
  ihdr[12] = content.interlaced ? 1 : 0;  // compression and filter method 0

  Bytes raw;
  if (content.interlaced) {
    // Adam7: each pass's first column and row, and its steps.
    const uint32_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto& p : passes) PutRows(raw, content, p[0], p[1], p[2], p[3]);
  } else {
    PutRows(raw, content, 0, 0, 1, 1);
  }

  Bytes png = PngSignature();
  const auto add = [&png](const Bytes& chunk) { png.insert(png.end(), chunk.begin(), chunk.end()); };
  add(PngChunk("IHDR", ihdr));
  // PNG requires PLTE before tRNS, and both before IDAT.
  if (!content.palette.empty()) add(PngChunk("PLTE", content.palette));
  if (!content.trns.empty()) add(PngChunk("tRNS", content.trns));
  add(PngChunk("IDAT", Deflate(raw, 9)));
  add(PngChunk("IEND", {}));
  return png;
}

size_t FindPngChunk(const Bytes& png, const char (&type)[5]) {
  size_t at = 8;
  while (at + 8 <= png.size()) {
    const uint32_t length = static_cast<uint32_t>(png[at]) << 24 | static_cast<uint32_t>(png[at + 1]) << 16 |
                            static_cast<uint32_t>(png[at + 2]) << 8 | png[at + 3];
    if (std::memcmp(png.data() + at + 4, type, 4) == 0) return at;
    // Adding in size_t keeps a huge length from wrapping in 32 bits and sending the walk
    // backwards.
    at += size_t{12} + length;
  }
  return png.size();
}

}  // namespace korvath::test
