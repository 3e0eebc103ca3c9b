/*
 * Reads the fixed fields of a TEX and as many mip entries as infoOp counts, and finds format codes
 * by a linear search of kTexFormats.
 */
#include "formats/TexHeader.h"

#include <array>

#include "util/ByteReader.h"

namespace korvath {

namespace {

constexpr size_t kMagicSize = 4;  // "TEX" and a zero byte, checked by the kind table
constexpr size_t kMipEntrySize = 8;
constexpr size_t kMaxMipCount = 63;  // six bits of InfoOp

}  // namespace

Texture ReadTexture(std::span<const uint8_t> tex) {
  // Zero-filled and sized for the largest count, 16 + 63 * 8 = 520 bytes, so the reads below stay
  // inside it however short the TEX is.
  std::array<uint8_t, kTexHeaderSize + kMaxMipCount * kMipEntrySize> head{};
  std::copy_n(tex.begin(), std::min(tex.size(), head.size()), head.begin());
  ByteReader in(head, kMagicSize);
  Texture t;
  TexHeader& h = t.header;
  h.unknown = in.ReadU32();
  h.infoOp = in.ReadU32();
  h.unkMips = in.ReadU8();
  h.pixelFormat = in.ReadU8();
  h.unkOne = in.ReadU16();
  for (uint32_t i = 0; i < h.MipCount(); ++i) {
    t.mipOffsets.push_back(in.ReadU32());  // Offset
    in.Skip(4);                            // Padding, not interpreted
  }
  // The reader now stands at 16 plus 8 per level: with 3 levels, a TEX under 40 bytes is cut.
  t.cut = tex.size() < in.Offset();
  return t;
}

const TexFormat* FindFormat(uint8_t code) {
  for (const auto& f : kTexFormats)
    if (f.code == code) return &f;
  return nullptr;
}

std::string TexFormatName(uint8_t code) {
  const TexFormat* format = FindFormat(code);
  return format ? FormatShortName(format->format) : "format " + std::to_string(code);
}

}  // namespace korvath
