// The pictures of a TEX's mip levels: where each level lies, and a level
// decoded into R G B A pixels for showing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvath {

// One mip level of a TEX: its size in pixels and where its bytes lie in the TEX.
struct TextureLevel {
  uint32_t width = 0, height = 0;
  size_t offset = 0, size = 0;
};

// What a TEX's header and mip table say.
struct TextureLayout {
  uint8_t formatCode = 0;
  std::string formatName;  // as DescribeTexture names it: "DXT1", "BC4", "RGBA8", "BC7", "format 99"
  uint32_t width = 0, height = 0;
  // Largest first, one per mip table entry. Each side is half the one before
  // (the remainder dropped) and at least 1; the bytes are those of a level of
  // that size: 4 x 4 blocks for the block formats (a partial block counts
  // whole), 16 bytes a block for a code the table does not know, four bytes a
  // pixel for the 32-bit code.
  std::vector<TextureLevel> levels;
};

// Nothing when the TEX ends inside its header or mip table. Never fails otherwise.
std::optional<TextureLayout> ReadTextureLayout(std::span<const uint8_t> tex);

// Pixels as R G B A bytes, rows from the top.
struct RgbaPicture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// The level decoded: 32-bit R G B A copied; DXT1, DXT3, DXT5 (BC1, BC2, BC3),
// BC4 and BC5 decoded with libsquish. BC4 shows as grey (R copied to G and B,
// opaque), BC5 as R and G with B 0, opaque. Nothing for a format with no
// decoder here (BC7, codes the table does not know). Throws korvath::Error
// when the TEX ends inside its header or mip table, when it has no such level,
// or when the level's bytes do not lie in the TEX, naming how many bytes are
// missing.
std::optional<RgbaPicture> DecodeTextureLevel(std::span<const uint8_t> tex, size_t level);

}  // namespace korvath
