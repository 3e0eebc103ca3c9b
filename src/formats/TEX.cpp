#include "formats/TEX.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "formats/DDS.h"
#include "util/Error.h"
#include "util/Platform.h"
#include "util/StreamHelper.h"

namespace korvath {

namespace {

constexpr int64_t kTexHeaderSize = 16;
constexpr int64_t kMipEntrySize = 8;

// The first 16 bytes of a TEX.
struct THeader {
  uint8_t Magic[4];     // "TEX" and a zero byte
  uint32_t Unknown;
  uint32_t InfoOp;      // bits 0-5 mip count, 6-18 width, 19-31 height
  uint8_t UnkMips;
  uint8_t PIXELFORMAT;  // the format code
  uint16_t UnkOne;
};

// One entry of the mip table that follows the header.
struct TMips {
  uint32_t Offset;   // where the level starts, from the start of the TEX
  uint32_t Padding;
};

struct TTEX {
  THeader Header = {};
  std::vector<TMips> MipMaps;

  uint32_t MipCount() const { return Header.InfoOp & 0x3F; }
  uint32_t Width() const { return (Header.InfoOp >> 6) & 0x1FFF; }
  uint32_t Height() const { return Header.InfoOp >> 19; }
};

// How each format code is written as DDS, and which DDS pixel formats it
// accepts back. Every code but 7 is block-compressed and sized per level.
struct TexFormat {
  uint8_t Code;
  uint32_t FourCC;      // 0 for the uncompressed RGBA code
  uint32_t DXGIFormat;  // the same format as a DX10 header names it
  const char* Name;
};
constexpr uint8_t kCodeRGBA = 7;
constexpr TexFormat kTexFormats[] = {
    {kCodeRGBA, 0, DXGI_FORMAT_R8G8B8A8_UNORM, "32-bit RGBA"},
    {19, FOURCC_DXT1, DXGI_FORMAT_BC1_UNORM, "DXT1"},
    {21, FOURCC_DXT3, DXGI_FORMAT_BC2_UNORM, "DXT3"},
    {25, FOURCC_ATI1, DXGI_FORMAT_BC4_UNORM, "ATI1"},
    {31, FOURCC_ATI2, DXGI_FORMAT_BC5_UNORM, "ATI2"},
    {42, FOURCC_DXT5, DXGI_FORMAT_BC3_UNORM, "DXT5"},
    {48, FOURCC_DX10, DXGI_FORMAT_BC7_UNORM, "BC7"},
};

const TexFormat* FindFormat(uint8_t code) {
  for (const auto& f : kTexFormats)
    if (f.Code == code) return &f;
  return nullptr;
}

// The uncompressed RGBA layout of code 7: one byte each of R, G, B and A,
// R first. The FourCC stays as it is (0 in a created image).
void SetRGBAPixelFormat(TDDS_PIXELFORMAT& pf) {
  pf.dwFlags = DDPF_RGB | DDPF_ALPHAPIXELS;
  pf.dwRGBBitCount = 32;
  pf.dwRBitMask = 0xFF;
  pf.dwGBitMask = 0xFF00;
  pf.dwBBitMask = 0xFF0000;
  pf.dwABitMask = 0xFF000000;
}

// The TEX test: reads the header (a short stream leaves the rest zero) and
// tells whether the stream starts with "TEX" and a zero byte.
bool ReadTexHeader(TMemoryStream& Stream, TTEX& Tex) {
  Tex = {};
  uint8_t raw[kTexHeaderSize] = {};
  Stream.SetPosition(0);
  Stream.Read(raw, kTexHeaderSize);
  THeader& h = Tex.Header;
  std::memcpy(h.Magic, raw, 4);
  h.Unknown = le32dec(raw + 4);
  h.InfoOp = le32dec(raw + 8);
  h.UnkMips = raw[12];
  h.PIXELFORMAT = raw[13];
  h.UnkOne = le16dec(raw + 14);
  return std::memcmp(h.Magic, "TEX\0", 4) == 0;
}

// The mip table right after the header; entries the stream cannot fill stay zero.
void ReadMipTable(TMemoryStream& Stream, TTEX& Tex) {
  const uint32_t count = Tex.MipCount();
  std::vector<uint8_t> raw(count * kMipEntrySize, 0);
  Stream.SetPosition(kTexHeaderSize);
  Stream.Read(raw.data(), static_cast<int64_t>(raw.size()));
  Tex.MipMaps.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    Tex.MipMaps[i].Offset = le32dec(&raw[i * kMipEntrySize]);
    Tex.MipMaps[i].Padding = le32dec(&raw[i * kMipEntrySize + 4]);
  }
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Code 7 and the import both start at the first level's offset.
void RequireMipLevels(const TTEX& Tex, const std::string& FileName) {
  if (Tex.MipCount() == 0) throw Error("Cannot convert " + Quoted(FileName) + ": the texture has no mip levels");
}

// The pixel format of a loaded DDS, in words, for a refusal.
std::string DescribeFormat(const TDDS& dds) {
  const TDDS_PIXELFORMAT& pf = dds.Header.DDS_PIXELFORMAT;
  if (pf.dwFlags & DDPF_FOURCC) {
    if (pf.dwFourCC == FOURCC_DX10) return "DXGI format " + std::to_string(dds.Header10.DXGIFormat);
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

// Whether a loaded DDS holds the pixel format that the texture declares: the
// form the export writes, or the same format under its other name.
bool FormatMatches(const TDDS& dds, const TexFormat* format) {
  const TDDS_PIXELFORMAT& pf = dds.Header.DDS_PIXELFORMAT;
  const bool dx10 = (pf.dwFlags & DDPF_FOURCC) && pf.dwFourCC == FOURCC_DX10;
  // A code the table does not know was exported as FourCC 0, 16 bytes a block.
  if (!format) return pf.dwFlags == DDPF_FOURCC && pf.dwFourCC == 0;
  if (dx10) return dds.Header10.DXGIFormat == format->DXGIFormat;
  if (format->Code == kCodeRGBA) {
    TDDS_PIXELFORMAT rgba = pf;  // dwSize and dwFourCC are not part of it
    SetRGBAPixelFormat(rgba);
    return pf == rgba;
  }
  return (pf.dwFlags & DDPF_FOURCC) && pf.dwFourCC == format->FourCC;
}

// Refuses a DDS whose size, level count or pixel format is not the texture's,
// naming every difference.
void CheckFits(const TDDS& dds, const TTEX& Tex, const TexFormat* format, const std::string& FileName) {
  std::string diff;
  auto differs = [&diff](const std::string& what, const std::string& found, const std::string& expected) {
    diff += (diff.empty() ? "" : ", ") + what + " " + found + " (the texture has " + expected + ")";
  };
  const TDDS_Header& h = dds.Header;
  if (h.dwWidth != Tex.Width()) differs("width", std::to_string(h.dwWidth), std::to_string(Tex.Width()));
  if (h.dwHeight != Tex.Height()) differs("height", std::to_string(h.dwHeight), std::to_string(Tex.Height()));
  if (h.dwMipMapCount != Tex.MipCount())
    differs("mip map count", std::to_string(static_cast<int32_t>(h.dwMipMapCount)), std::to_string(Tex.MipCount()));
  if (!FormatMatches(dds, format))
    differs("pixel format", DescribeFormat(dds),
            format ? std::string(format->Name) : "format code " + std::to_string(Tex.Header.PIXELFORMAT));
  if (!diff.empty()) throw Error("DDS file " + Quoted(FileName) + " does not fit its texture: " + diff);
}

}  // namespace

bool TEXToDDS(TMemoryStream& Stream, const std::string& FileName, IConsole& Console, TMemoryStream& Out) {
  TTEX tex;
  if (!ReadTexHeader(Stream, tex)) return false;

  TDDS dds;
  dds.Create();
  TDDS_Header& h = dds.Header;
  h.dwMipMapCount = tex.MipCount();
  h.dwWidth = tex.Width();
  h.dwHeight = tex.Height();
  ReadMipTable(Stream, tex);

  // Where the pixel data lies in the TEX: byte offset and size of each piece.
  struct TPiece {
    int64_t Offset, Size;
  };
  std::vector<TPiece> pieces;
  // A piece that the TEX does not hold whole fails as reading it would.
  auto addPiece = [&](int64_t offset, int64_t size) {
    if (size <= 0) return;
    if (offset < 0 || Stream.Size() - offset < size) throw Error("Stream read error");
    pieces.push_back({offset, size});
  };
  const uint8_t code = tex.Header.PIXELFORMAT;
  const TexFormat* format = FindFormat(code);
  if (format && format->Code == kCodeRGBA) {
    // One piece, from the first level to the end of the TEX.
    RequireMipLevels(tex, FileName);
    const int64_t first = tex.MipMaps[0].Offset;
    if (first > Stream.Size()) throw Error("Stream read error");
    const int64_t size = Stream.Size() - first;
    if (size > std::numeric_limits<uint32_t>::max())
      throw Error("Texture too large for a DDS file: " + std::to_string(size) + " bytes");
    h.dwFlags |= DDSD_LINEARSIZE;
    h.dwPitchOrLinearSize = static_cast<uint32_t>(size);
    SetRGBAPixelFormat(h.DDS_PIXELFORMAT);
    h.dwCaps = DDSCAPS_COMPLEX | DDSCAPS_TEXTURE | DDSCAPS_MIPMAP;
    addPiece(first, size);
  } else {
    if (!format) {
      // The image is still written, as FourCC 0 at 16 bytes a block.
      Console.ShowMessage("ERROR: Unknown format (\"" + std::to_string(code) + "\")");
    } else {
      h.DDS_PIXELFORMAT.dwFourCC = format->FourCC;
      if (format->FourCC == FOURCC_DX10) {
        dds.Header10.DXGIFormat = format->DXGIFormat;
        dds.Header10.ResourceDimension = DDS_DIMENSION_TEXTURE2D;
        dds.Header10.ArraySize = 1;
      }
    }
    // Each level is read from its own offset; gaps between levels are skipped.
    auto w = static_cast<int32_t>(h.dwWidth);
    auto hgt = static_cast<int32_t>(h.dwHeight);
    for (const TMips& level : tex.MipMaps) {
      addPiece(level.Offset, static_cast<int64_t>(dds.GetMipMapSize(hgt, w)));
      w /= 2;
      hgt /= 2;
    }
  }

  // The headers, then each piece of pixel data copied once, straight from the TEX.
  int64_t total = 0;
  for (const TPiece& piece : pieces) total += piece.Size;
  Out.Reserve(Out.Position() + kDDSHeadersMaxSize + total);
  dds.SaveToStream(Out);
  for (const TPiece& piece : pieces) Out.Write(std::as_const(Stream).Memory() + piece.Offset, piece.Size);
  return true;
}

bool ExportTEX(TMemoryStream& Stream, const std::string& FileName, IConsole& Console) {
  TMemoryStream dds;
  if (!TEXToDDS(Stream, FileName, Console, dds)) return false;
  dds.SaveToFile(FileName);
  return true;
}

int32_t ImportTEX(TMemoryStream& Stream, TMemoryStream& Dest, const std::string& FileName) {
  TTEX tex;
  if (!ReadTexHeader(Stream, tex)) {
    Dest.CopyFrom(Stream, 0);
    return static_cast<int32_t>(Stream.Size());
  }
  RequireMipLevels(tex, FileName);
  ReadMipTable(Stream, tex);
  const int64_t first = tex.MipMaps[0].Offset;
  if (first > Stream.Size()) throw Error("Stream read error");

  TDDS dds;
  dds.Create();
  if (!dds.LoadFromFile(FileName))
    throw Error("Cannot open file " + Quoted(FileName) + ". " + platform::SystemErrorText(platform::kFileNotFoundError));

  const TexFormat* format = FindFormat(tex.Header.PIXELFORMAT);
  CheckFits(dds, tex, format, FileName);

  // The header fits, so the levels have the texture's sizes.
  int64_t needed = 0;
  if (format && format->Code == kCodeRGBA) {
    needed = Stream.Size() - first;
  } else {
    auto w = static_cast<int32_t>(tex.Width());
    auto h = static_cast<int32_t>(tex.Height());
    for (uint32_t i = 0; i < tex.MipCount(); ++i) {
      needed += static_cast<int64_t>(dds.GetMipMapSize(h, w));
      w /= 2;
      h /= 2;
    }
  }
  if (dds.Data.Size() != needed)
    throw Error("DDS file " + Quoted(FileName) + " does not fit its texture: " + std::to_string(dds.Data.Size()) +
                " bytes of pixel data (the texture needs " + std::to_string(needed) + ")");
  if (first + needed > std::numeric_limits<int32_t>::max())
    throw Error("Texture too large: " + std::to_string(first + needed) + " bytes");

  TFileLoader(Dest).CopyBlock(Stream, 0, first);
  Dest.Write(dds.Data.Memory(), dds.Data.Size());
  return static_cast<int32_t>(Dest.Size());
}

}  // namespace korvath
