// Small TEX textures and DDS bytes for the DDS and TEX tests and the fixture
// writer that feeds the image-library check.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace korvath::test {

using Bytes = std::vector<uint8_t>;

inline void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline uint32_t Get32(const Bytes& b, size_t offset) {
  return static_cast<uint32_t>(b.at(offset)) | static_cast<uint32_t>(b.at(offset + 1)) << 8 |
         static_cast<uint32_t>(b.at(offset + 2)) << 16 | static_cast<uint32_t>(b.at(offset + 3)) << 24;
}
inline void Set32(Bytes& b, size_t offset, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(offset + i) = static_cast<uint8_t>(v >> (8 * i));
}

// The 128 bytes of a freshly created DDS image: magic and header.
inline Bytes FreshDDSHeader() {
  Bytes b = {'D', 'D', 'S', ' '};
  Put32(b, 124);     // dwSize
  Put32(b, 0x1007);  // dwFlags: CAPS | HEIGHT | WIDTH | PIXELFORMAT
  for (int i = 0; i < 5; ++i) Put32(b, 0);  // dwHeight, dwWidth, dwPitchOrLinearSize, dwDepth, dwMipMapCount
  for (char c : std::string_view("Created by Tavinel")) b.push_back(static_cast<uint8_t>(c));  // dwReserved1
  b.resize(b.size() + 26, 0);                                                                  // rest of dwReserved1
  Put32(b, 32);  // pixel format dwSize
  Put32(b, 4);   // pixel format dwFlags: FOURCC
  for (int i = 0; i < 6; ++i) Put32(b, 0);  // dwFourCC, dwRGBBitCount, four masks
  Put32(b, 0x1000);                         // dwCaps: TEXTURE
  for (int i = 0; i < 4; ++i) Put32(b, 0);  // dwCaps2, dwCaps3, dwCaps4, dwReserved2
  return b;
}

// Offsets of DDS header fields in the file.
enum DDSField : size_t {
  kFlags = 8,
  kHeight = 12,
  kWidth = 16,
  kPitchOrLinearSize = 20,
  kMipMapCount = 28,
  kPfFlags = 80,
  kFourCC = 84,
  kRGBBitCount = 88,
  kRBitMask = 92,
  kGBitMask = 96,
  kBBitMask = 100,
  kABitMask = 104,
  kCaps = 108,
  kDXGIFormat = 128,
};

inline uint32_t FourCC(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

// A DDS file: the fresh header with these fields, the DX10 header when the
// FourCC is "DX10", then data.
inline Bytes DDSFile(uint32_t fourCC, uint32_t pfFlags, uint32_t width, uint32_t height, uint32_t mips,
                     const Bytes& data, uint32_t dxgi = 0) {
  Bytes b = FreshDDSHeader();
  Set32(b, kWidth, width);
  Set32(b, kHeight, height);
  Set32(b, kMipMapCount, mips);
  Set32(b, kPfFlags, pfFlags);
  Set32(b, kFourCC, fourCC);
  if (fourCC == FourCC("DX10")) {
    Put32(b, dxgi);  // DXGIFormat
    Put32(b, 3);     // ResourceDimension: two-dimensional texture
    Put32(b, 0);     // MiscFlag
    Put32(b, 1);     // ArraySize
    Put32(b, 0);     // MiscFlags2
  }
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// Bytes that differ from one position to the next, so a misplaced copy shows.
inline Bytes Pattern(size_t size, uint8_t seed) {
  Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return b;
}

// A TEX texture: the 16-byte header, the mip table, Filler bytes, then the
// levels back to back. Mip count, width and height are packed into InfoOp.
struct TexDesc {
  uint8_t code;
  uint32_t width, height;
  std::vector<Bytes> levels;  // one per mip table entry
  size_t filler = 0;          // bytes between the mip table and the first level
};

inline Bytes MakeTex(const TexDesc& desc) {
  Bytes b = {'T', 'E', 'X', 0};
  Put32(b, 0x9D);  // Unknown
  Put32(b, static_cast<uint32_t>(desc.levels.size()) | desc.width << 6 | desc.height << 19);  // InfoOp
  b.push_back(0x11);       // UnkMips
  b.push_back(desc.code);  // PIXELFORMAT
  b.push_back(0x01);       // UnkOne
  b.push_back(0x00);
  uint32_t offset = static_cast<uint32_t>(16 + 8 * desc.levels.size() + desc.filler);
  for (const Bytes& level : desc.levels) {
    Put32(b, offset);  // Offset
    Put32(b, 0);       // Padding
    offset += static_cast<uint32_t>(level.size());
  }
  b.resize(b.size() + desc.filler, 0xEE);
  for (const Bytes& level : desc.levels) b.insert(b.end(), level.begin(), level.end());
  return b;
}

// Levels of a block-compressed texture of this size, each filled with Pattern.
inline std::vector<Bytes> BlockLevels(uint32_t blockBytes, int32_t width, int32_t height, int mips) {
  std::vector<Bytes> levels;
  for (int i = 0; i < mips; ++i) {
    const size_t blocks = static_cast<size_t>(std::max((width + 3) / 4, 1) * std::max((height + 3) / 4, 1));
    levels.push_back(Pattern(blocks * blockBytes, static_cast<uint8_t>(i * 40 + 1)));
    width /= 2;
    height /= 2;
  }
  return levels;
}

}  // namespace korvath::test
