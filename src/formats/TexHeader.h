// The header and mip table of a TEX, the table of its format codes and the
// sizes of its levels: what the DDS conversions (Tex.cpp) and the pictures of
// its levels (TexturePicture.cpp) both read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/Dds.h"

namespace korvath {

// The first 16 bytes of a TEX, then one mip table entry per level.
struct TexHeader {
  uint32_t unknown;     // +4, not interpreted
  uint32_t infoOp;      // +8: bits 0-5 mip count, 6-18 width, 19-31 height
  uint8_t unkMips;      // +12, not interpreted
  uint8_t pixelFormat;  // +13, the format code
  uint16_t unkOne;      // +14, not interpreted

  uint32_t MipCount() const { return infoOp & 0x3F; }
  uint32_t Width() const { return (infoOp >> 6) & 0x1FFF; }
  uint32_t Height() const { return infoOp >> 19; }
};

struct Texture {
  TexHeader header;
  std::vector<uint32_t> mipOffsets;  // where each level starts, from the start of the TEX
  bool cut;                          // the TEX ends inside its header or mip table
};

inline constexpr size_t kTexHeaderSize = 16;

// The header and the mip table. A texture that ends inside them reads as if
// zeros followed; it is marked cut, for it has no pixel data to give.
Texture ReadTexture(std::span<const uint8_t> tex);

// Each format code: the pixel format of its levels, and how the export
// writes it into the DDS header. The import takes any encoding of the same
// format (FormatOf).
struct TexFormat {
  uint8_t code;
  DdsFormat format;
  uint32_t fourCC;      // dwFourCC written; 0 for the 32-bit code, whose masks say R G B A
  uint32_t dxgiFormat;  // DXGI_FORMAT written after a "DX10" FourCC
};
inline constexpr uint8_t kCodeRgba = 7;
inline constexpr TexFormat kTexFormats[] = {
    {kCodeRgba, DdsFormat::Rgba32, 0, 0},
    {19, DdsFormat::BC1, FOURCC_DXT1, 0},
    {21, DdsFormat::BC2, FOURCC_DXT3, 0},
    {25, DdsFormat::BC4, FOURCC_ATI1, 0},
    {31, DdsFormat::BC5, FOURCC_ATI2, 0},
    {42, DdsFormat::BC3, FOURCC_DXT5, 0},
    {48, DdsFormat::BC7, FOURCC_DX10, DXGI_FORMAT_BC7_UNORM},
};

// The row of a format code; nothing for a code the table does not know.
const TexFormat* FindFormat(uint8_t code);

// How the levels of a code are cut: a code the table does not know is sized
// like a block format of 16 bytes a block (DdsFormat::Other).
inline DdsFormat LevelFormat(const TexFormat* format) { return format ? format->format : DdsFormat::Other; }

// The name of a format code for a list: the format's common name ("DXT1",
// "RGBA8"), or "format 99" for a code the table does not know.
std::string TexFormatName(uint8_t code);

// One level in the chain: its size in pixels and in bytes.
struct TexLevelSize {
  uint32_t width, height;
  uint64_t bytes;
};

// The levels of a texture one after another, largest first: each side halves
// from level to level, the remainder dropped, and is at least one pixel. A
// level's bytes are those of a level of that size (MipLevelSize), so a side
// of 0 in the header has the bytes of a side of 1.
template <typename Visit>
void ForEachLevel(const TexHeader& tex, DdsFormat format, uint32_t count, Visit visit) {
  uint32_t width = tex.Width();
  uint32_t height = tex.Height();
  for (uint32_t i = 0; i < count; ++i) {
    // Both sides are 13 bits of InfoOp, so a level never has more blocks
    // than MipLevelSize takes.
    visit(i, TexLevelSize{std::max<uint32_t>(width, 1), std::max<uint32_t>(height, 1),
                          MipLevelSize(format, static_cast<int32_t>(height), static_cast<int32_t>(width))});
    width /= 2;
    height /= 2;
  }
}

}  // namespace korvath
