#include "formats/Tex.h"

#include <cstdio>
#include <limits>
#include <vector>

#include "formats/Dds.h"
#include "util/ByteReader.h"
#include "util/Error.h"

namespace korvath {

namespace {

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
};

constexpr size_t kMagicSize = 4;  // "TEX" and a zero byte, checked by the kind table

// The header and the mip table; a texture shorter than them fails to read.
Texture ReadTexture(std::span<const uint8_t> tex) {
  ByteReader in(tex, kMagicSize);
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
  return t;
}

// How each format code is written as DDS, and which DDS pixel formats it
// accepts back. Every code but 7 is block-compressed and sized per level.
struct TexFormat {
  uint8_t code;
  uint32_t fourCC;      // 0 for the uncompressed RGBA code
  uint32_t dxgiFormat;  // the same format as a DX10 header names it
  const char* name;
};
constexpr uint8_t kCodeRgba = 7;
constexpr TexFormat kTexFormats[] = {
    {kCodeRgba, 0, DXGI_FORMAT_R8G8B8A8_UNORM, "32-bit RGBA"},
    {19, FOURCC_DXT1, DXGI_FORMAT_BC1_UNORM, "DXT1"},
    {21, FOURCC_DXT3, DXGI_FORMAT_BC2_UNORM, "DXT3"},
    {25, FOURCC_ATI1, DXGI_FORMAT_BC4_UNORM, "ATI1"},
    {31, FOURCC_ATI2, DXGI_FORMAT_BC5_UNORM, "ATI2"},
    {42, FOURCC_DXT5, DXGI_FORMAT_BC3_UNORM, "DXT5"},
    {48, FOURCC_DX10, DXGI_FORMAT_BC7_UNORM, "BC7"},
};

const TexFormat* FindFormat(uint8_t code) {
  for (const auto& f : kTexFormats)
    if (f.code == code) return &f;
  return nullptr;
}

// The uncompressed RGBA layout of code 7: one byte each of R, G, B and A,
// R first. The FourCC stays as it is (0 in new headers).
void SetRgbaPixelFormat(DdsPixelFormat& pf) {
  pf.dwFlags = DDPF_RGB | DDPF_ALPHAPIXELS;
  pf.dwRGBBitCount = 32;
  pf.dwRBitMask = 0xFF;
  pf.dwGBitMask = 0xFF00;
  pf.dwBBitMask = 0xFF0000;
  pf.dwABitMask = 0xFF000000;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Code 7 and the import both start at the first level's offset.
void RequireMipLevels(const Texture& t, const std::string& ddsName) {
  if (t.mipOffsets.empty()) throw Error("Cannot convert " + Quoted(ddsName) + ": the texture has no mip levels");
}

// The pixel format of a DDS, in words, for a refusal.
std::string DescribeFormat(const DdsHeaders& dds) {
  const DdsPixelFormat& pf = dds.header.ddspf;
  if (pf.dwFlags & DDPF_FOURCC) {
    if (pf.dwFourCC == FOURCC_DX10) return "DXGI format " + std::to_string(dds.dx10.dxgiFormat);
    std::string name;
    for (int shift = 0; shift < 32; shift += 8) {
      const auto c = static_cast<char>(pf.dwFourCC >> shift);
      if (c < 0x21 || c > 0x7E) return "FourCC " + std::to_string(pf.dwFourCC);
      name += c;
    }
    return name;
  }
  if (pf.dwFlags & DDPF_RGB) {
    char masks[64];
    std::snprintf(masks, sizeof masks, " with masks R %08X G %08X B %08X A %08X", pf.dwRBitMask, pf.dwGBitMask,
                  pf.dwBBitMask, pf.dwABitMask);
    return "uncompressed " + std::to_string(pf.dwRGBBitCount) + "-bit" + masks;
  }
  return "pixel format flags " + std::to_string(pf.dwFlags);
}

// Whether a DDS holds the pixel format that the texture declares: the form
// the export writes, or the same format under its other name.
bool FormatMatches(const DdsHeaders& dds, const TexFormat* format) {
  const DdsPixelFormat& pf = dds.header.ddspf;
  const bool dx10 = (pf.dwFlags & DDPF_FOURCC) && pf.dwFourCC == FOURCC_DX10;
  // A code the table does not know was exported as FourCC 0, 16 bytes a block.
  if (!format) return pf.dwFlags == DDPF_FOURCC && pf.dwFourCC == 0;
  if (dx10) return dds.dx10.dxgiFormat == format->dxgiFormat;
  if (format->code == kCodeRgba) {
    DdsPixelFormat rgba = pf;  // dwSize and dwFourCC are not part of it
    SetRgbaPixelFormat(rgba);
    return pf == rgba;
  }
  return (pf.dwFlags & DDPF_FOURCC) && pf.dwFourCC == format->fourCC;
}

// Refuses a DDS whose size, level count or pixel format is not the texture's,
// naming every difference.
void CheckFits(const DdsHeaders& dds, const TexHeader& tex, const TexFormat* format, const std::string& ddsName) {
  std::string diff;
  auto differs = [&diff](const std::string& what, const std::string& found, const std::string& expected) {
    diff += (diff.empty() ? "" : ", ") + what + " " + found + " (the texture has " + expected + ")";
  };
  const DdsHeader& h = dds.header;
  if (h.dwWidth != tex.Width()) differs("width", std::to_string(h.dwWidth), std::to_string(tex.Width()));
  if (h.dwHeight != tex.Height()) differs("height", std::to_string(h.dwHeight), std::to_string(tex.Height()));
  if (h.dwMipMapCount != tex.MipCount())
    differs("mip map count", std::to_string(static_cast<int32_t>(h.dwMipMapCount)), std::to_string(tex.MipCount()));
  if (!FormatMatches(dds, format))
    differs("pixel format", DescribeFormat(dds),
            format ? std::string(format->name) : "format code " + std::to_string(tex.pixelFormat));
  if (!diff.empty()) throw Error("DDS file " + Quoted(ddsName) + " does not fit its texture: " + diff);
}

}  // namespace

ByteBuffer TexToDds(std::span<const uint8_t> tex, const std::string& ddsName, const WarningSink& warn) {
  const Texture t = ReadTexture(tex);
  DdsHeaders dds = NewDdsHeaders();
  DdsHeader& h = dds.header;
  h.dwMipMapCount = t.header.MipCount();
  h.dwWidth = t.header.Width();
  h.dwHeight = t.header.Height();

  // Where the pixel data lies in the TEX, one piece per level or one for all.
  std::vector<std::span<const uint8_t>> pieces;
  auto addPiece = [&](uint64_t offset, uint64_t size) {
    if (size == 0) return;
    if (offset > tex.size() || tex.size() - offset < size) throw Error(kReadErrorMessage);
    pieces.push_back(tex.subspan(static_cast<size_t>(offset), static_cast<size_t>(size)));
  };
  const uint8_t code = t.header.pixelFormat;
  const TexFormat* format = FindFormat(code);
  if (format && format->code == kCodeRgba) {
    // One piece, from the first level to the end of the TEX.
    RequireMipLevels(t, ddsName);
    const uint64_t first = t.mipOffsets[0];
    if (first > tex.size()) throw Error(kReadErrorMessage);
    const uint64_t size = tex.size() - first;
    if (size > std::numeric_limits<uint32_t>::max())
      throw Error("Texture too large for a DDS file: " + std::to_string(size) + " bytes");
    h.dwFlags |= DDSD_LINEARSIZE;
    h.dwPitchOrLinearSize = static_cast<uint32_t>(size);
    SetRgbaPixelFormat(h.ddspf);
    h.dwCaps = DDSCAPS_COMPLEX | DDSCAPS_TEXTURE | DDSCAPS_MIPMAP;
    addPiece(first, size);
  } else {
    if (!format) {
      // The image is still written, as FourCC 0 at 16 bytes a block.
      warn("ERROR: Unknown format (\"" + std::to_string(code) + "\")");
    } else {
      h.ddspf.dwFourCC = format->fourCC;
      if (format->fourCC == FOURCC_DX10) {
        dds.dx10.dxgiFormat = format->dxgiFormat;
        dds.dx10.resourceDimension = DDS_DIMENSION_TEXTURE2D;
        dds.dx10.arraySize = 1;
      }
    }
    // Each level is read from its own offset; gaps between levels are skipped.
    auto width = static_cast<int32_t>(h.dwWidth);
    auto height = static_cast<int32_t>(h.dwHeight);
    for (const uint32_t offset : t.mipOffsets) {
      addPiece(offset, MipLevelSize(dds, height, width));
      width /= 2;
      height /= 2;
    }
  }

  size_t total = dds.Size();
  for (const auto& piece : pieces) total += piece.size();
  ByteBuffer out;
  out.reserve(total);
  ByteWriter writer(out);
  WriteDdsHeaders(writer, dds);
  for (const auto& piece : pieces) writer.WriteBytes(piece);
  return out;
}

ByteBuffer TexFromDds(std::span<const uint8_t> tex, std::span<const uint8_t> ddsFile, const std::string& ddsName) {
  const Texture t = ReadTexture(tex);
  RequireMipLevels(t, ddsName);
  const uint64_t first = t.mipOffsets[0];
  if (first > tex.size()) throw Error(kReadErrorMessage);

  const DdsFile dds = ReadDdsFile(ddsFile, ddsName);
  const TexFormat* format = FindFormat(t.header.pixelFormat);
  CheckFits(dds.headers, t.header, format, ddsName);

  // The headers fit, so the levels have the texture's sizes.
  uint64_t needed = 0;
  if (format && format->code == kCodeRgba) {
    needed = tex.size() - first;
  } else {
    auto width = static_cast<int32_t>(t.header.Width());
    auto height = static_cast<int32_t>(t.header.Height());
    for (size_t i = 0; i < t.mipOffsets.size(); ++i) {
      needed += MipLevelSize(dds.headers, height, width);
      width /= 2;
      height /= 2;
    }
  }
  if (dds.pixels.size() != needed)
    throw Error("DDS file " + Quoted(ddsName) + " does not fit its texture: " + std::to_string(dds.pixels.size()) +
                " bytes of pixel data (the texture needs " + std::to_string(needed) + ")");
  if (first + needed > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    throw Error("Texture too large: " + std::to_string(first + needed) + " bytes");

  ByteBuffer out;
  out.reserve(static_cast<size_t>(first + needed));
  ByteWriter writer(out);
  writer.WriteBytes(tex.first(static_cast<size_t>(first)));
  writer.WriteBytes(dds.pixels);
  return out;
}

}  // namespace korvath
