#include "formats/Dds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

#include "formats/ImageKinds.h"
#include "util/Error.h"
#include "util/Text.h"

namespace korvath {

namespace {

constexpr uint8_t kMagic[4] = {'D', 'D', 'S', ' '};
constexpr size_t kHeadersSize = 4 + sizeof(DdsHeader);  // where the DX10 header or the pixel data starts
constexpr char kSignature[] = "Created by Tavinel";     // in dwReserved1, without its terminator

// Every format this program tells apart: how its levels are cut and its names.
constexpr struct {
  DdsFormat format;
  int64_t blockSide;    // pixels along each side of a block: 4, or 1 for formats stored per pixel
  uint32_t blockBytes;  // bytes per block
  const char* name;
  const char* shortName;
} kFormats[] = {
    {DdsFormat::Other, 4, 16, "another format", "another format"},
    {DdsFormat::BC1, 4, 8, "DXT1 (BC1)", "DXT1"},
    {DdsFormat::BC2, 4, 16, "DXT3 (BC2)", "DXT3"},
    {DdsFormat::BC3, 4, 16, "DXT5 (BC3)", "DXT5"},
    {DdsFormat::BC4, 4, 8, "BC4 (ATI1)", "BC4"},
    {DdsFormat::BC5, 4, 16, "BC5 (ATI2)", "BC5"},
    {DdsFormat::BC7, 4, 16, "BC7", "BC7"},
    {DdsFormat::Rgba32, 1, 4, "32-bit RGBA", "RGBA8"},
    {DdsFormat::Bgra32, 1, 4, "32-bit BGRA", "BGRA8"},
};

// FourCCs of the pixel format with DDPF_FOURCC. Not listed, so Other: DXT2 and
// DXT4 (premultiplied alpha), BC4S and BC5S (signed), and every other value.
constexpr struct {
  uint32_t fourCC;
  DdsFormat format;
} kFourCCs[] = {
    {FOURCC_DXT1, DdsFormat::BC1},
    {FOURCC_DXT3, DdsFormat::BC2},
    {FOURCC_DXT5, DdsFormat::BC3},
    {FOURCC_ATI1, DdsFormat::BC4},
    {MakeFourCC('B', 'C', '4', 'U'), DdsFormat::BC4},
    {FOURCC_ATI2, DdsFormat::BC5},
    {MakeFourCC('B', 'C', '5', 'U'), DdsFormat::BC5},
};

// DXGI formats of a DX10 header. Not listed, so Other: the signed BC4 and
// BC5 (81, 84), BC6H, B8G8R8X8 without alpha (88) and every other value.
constexpr struct {
  uint32_t dxgiFormat;
  DdsFormat format;
} kDxgiFormats[] = {
    {70, DdsFormat::BC1},    {71, DdsFormat::BC1},    {72, DdsFormat::BC1},     // BC1 TYPELESS, UNORM, UNORM_SRGB
    {73, DdsFormat::BC2},    {74, DdsFormat::BC2},    {75, DdsFormat::BC2},     // BC2 TYPELESS, UNORM, UNORM_SRGB
    {76, DdsFormat::BC3},    {77, DdsFormat::BC3},    {78, DdsFormat::BC3},     // BC3 TYPELESS, UNORM, UNORM_SRGB
    {79, DdsFormat::BC4},    {80, DdsFormat::BC4},                              // BC4 TYPELESS, UNORM
    {82, DdsFormat::BC5},    {83, DdsFormat::BC5},                              // BC5 TYPELESS, UNORM
    {97, DdsFormat::BC7},    {98, DdsFormat::BC7},    {99, DdsFormat::BC7},     // BC7 TYPELESS, UNORM, UNORM_SRGB
    {27, DdsFormat::Rgba32}, {28, DdsFormat::Rgba32}, {29, DdsFormat::Rgba32},  // R8G8B8A8 TYPELESS, UNORM, SRGB
    {87, DdsFormat::Bgra32}, {90, DdsFormat::Bgra32}, {91, DdsFormat::Bgra32},  // B8G8R8A8 UNORM, TYPELESS, SRGB
};

// The masks of 32-bit pixels with DDPF_RGB, each one byte of the pixel.
constexpr struct {
  uint32_t r, g, b, a;
  DdsFormat format;
} kMasks32[] = {
    {0xFF, 0xFF00, 0xFF0000, 0xFF000000, DdsFormat::Rgba32},
    {0xFF0000, 0xFF00, 0xFF, 0xFF000000, DdsFormat::Bgra32},
};

// Text in a byte-order mark's encoding, or UTF-8 without control characters
// other than tab, line and page breaks.
bool IsText(std::span<const uint8_t> file) {
  if (StartsWith(file, "\xFF\xFE") || StartsWith(file, "\xFE\xFF")) return true;
  if (StartsWith(file, "\xEF\xBB\xBF")) file = file.subspan(3);
  return IsWellFormedUtf8(file) && std::ranges::none_of(file, [](uint8_t c) {
           return c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f';
         });
}

const auto& FormatRow(DdsFormat format) {
  for (const auto& f : kFormats)
    if (f.format == format) return f;
  return kFormats[0];
}

// Blocks along one side: at least one, also for 0 and negative sizes.
int64_t BlocksAlong(int32_t pixels, int64_t blockSide) {
  return std::max<int64_t>((int64_t{pixels} + blockSide - 1) / blockSide, 1);
}

// The header fields in file order, once for both directions: Io is a reading
// or a writing adapter with U32(field) and Bytes(array).
template <typename Io, typename Header>
void TransferHeader(Io& io, Header& h) {
  for (auto* field : {&h.dwSize, &h.dwFlags, &h.dwHeight, &h.dwWidth, &h.dwPitchOrLinearSize, &h.dwDepth,
                      &h.dwMipMapCount})
    io.U32(*field);
  io.Bytes(h.dwReserved1);
  auto& pf = h.ddspf;
  for (auto* field : {&pf.dwSize, &pf.dwFlags, &pf.dwFourCC, &pf.dwRGBBitCount, &pf.dwRBitMask, &pf.dwGBitMask,
                      &pf.dwBBitMask, &pf.dwABitMask, &h.dwCaps, &h.dwCaps2, &h.dwCaps3, &h.dwCaps4, &h.dwReserved2})
    io.U32(*field);
}

template <typename Io, typename Header10>
void TransferHeader10(Io& io, Header10& h) {
  for (auto* field : {&h.dxgiFormat, &h.resourceDimension, &h.miscFlag, &h.arraySize, &h.miscFlags2}) io.U32(*field);
}

struct ReadFields {
  ByteReader& in;
  void U32(uint32_t& field) { field = in.ReadU32(); }
  void Bytes(uint8_t (&field)[44]) {
    const auto bytes = in.ReadBytes(sizeof field);
    std::copy(bytes.begin(), bytes.end(), field);
  }
};

struct WriteFields {
  ByteWriter& out;
  void U32(const uint32_t& field) { out.WriteU32(field); }
  void Bytes(const uint8_t (&field)[44]) { out.WriteBytes(field); }
};

}  // namespace

size_t DdsHeaders::Size() const { return kHeadersSize + (HasDx10() ? sizeof(DdsHeaderDx10) : 0); }

DdsHeaders NewDdsHeaders() {
  DdsHeaders headers;
  DdsHeader& h = headers.header;
  h.dwSize = sizeof(DdsHeader);
  h.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  std::memcpy(h.dwReserved1, kSignature, sizeof kSignature - 1);
  h.ddspf.dwSize = sizeof(DdsPixelFormat);
  h.ddspf.dwFlags = DDPF_FOURCC;
  h.dwCaps = DDSCAPS_TEXTURE;
  return headers;
}

DdsFormat FormatOf(const DdsHeaders& headers) {
  const DdsPixelFormat& pf = headers.header.ddspf;
  if (pf.dwFlags & DDPF_FOURCC) {
    // The bit count is not looked at: some writers leave junk in it.
    if (headers.HasDx10()) {
      for (const auto& f : kDxgiFormats)
        if (f.dxgiFormat == headers.dx10.dxgiFormat) return f.format;
    } else {
      for (const auto& f : kFourCCs)
        if (f.fourCC == pf.dwFourCC) return f.format;
    }
    return DdsFormat::Other;
  }
  if ((pf.dwFlags & DDPF_RGB) && pf.dwRGBBitCount == 32) {
    for (const auto& m : kMasks32)
      if (pf.dwRBitMask == m.r && pf.dwGBitMask == m.g && pf.dwBBitMask == m.b && pf.dwABitMask == m.a)
        return m.format;
  }
  return DdsFormat::Other;
}

std::string FormatName(DdsFormat format) { return FormatRow(format).name; }

std::string FormatShortName(DdsFormat format) { return FormatRow(format).shortName; }

std::string DescribeFormat(const DdsHeaders& headers) {
  const DdsFormat format = FormatOf(headers);
  if (format != DdsFormat::Other) return FormatName(format);
  const DdsPixelFormat& pf = headers.header.ddspf;
  char text[96];
  if (pf.dwFlags & DDPF_FOURCC) {
    if (headers.HasDx10()) return "DXGI format " + std::to_string(headers.dx10.dxgiFormat);
    std::string name;
    for (int shift = 0; shift < 32; shift += 8) {
      const auto c = static_cast<char>(pf.dwFourCC >> shift);
      if (c < 0x20 || c > 0x7E) {
        std::snprintf(text, sizeof text, "FourCC 0x%08X", pf.dwFourCC);
        return text;
      }
      name += c;
    }
    return "FourCC " + name;
  }
  if (pf.dwFlags & DDPF_RGB) {
    std::snprintf(text, sizeof text, "uncompressed %u-bit with masks R %08X G %08X B %08X A %08X", pf.dwRGBBitCount,
                  pf.dwRBitMask, pf.dwGBitMask, pf.dwBBitMask, pf.dwABitMask);
    return text;
  }
  std::snprintf(text, sizeof text, "pixel format flags 0x%X", pf.dwFlags);
  return text;
}

std::string DescribeMultipleImages(const DdsHeaders& headers) {
  const DdsHeader& h = headers.header;
  const bool dx10 = headers.HasDx10();
  if ((h.dwCaps2 & DDSCAPS2_CUBEMAP) || (dx10 && (headers.dx10.miscFlag & DDS_RESOURCE_MISC_TEXTURECUBE)))
    return "a cube map";
  if ((h.dwCaps2 & DDSCAPS2_VOLUME) || (dx10 && headers.dx10.resourceDimension == DDS_DIMENSION_TEXTURE3D))
    return "a volume texture";
  if (dx10 && headers.dx10.arraySize > 1) return "an array of " + std::to_string(headers.dx10.arraySize) + " textures";
  return {};
}

uint64_t MipLevelSize(DdsFormat format, int32_t height, int32_t width) {
  const auto& f = FormatRow(format);
  const int64_t blocks = BlocksAlong(height, f.blockSide) * BlocksAlong(width, f.blockSide);
  // The format counts blocks in 32 bits; a level with more cannot be real.
  if (blocks > std::numeric_limits<uint32_t>::max())
    throw Error("Mip level too large: " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
  return static_cast<uint64_t>(blocks) * f.blockBytes;
}

void WriteDdsHeaders(ByteWriter& out, const DdsHeaders& headers) {
  WriteFields fields{out};
  out.WriteBytes(kMagic);
  TransferHeader(fields, headers.header);
  if (headers.HasDx10()) TransferHeader10(fields, headers.dx10);
}

std::string DescribeNotDds(std::span<const uint8_t> file) {
  if (file.empty()) return "is empty";
  if (StartsWith(file, std::string_view(reinterpret_cast<const char*>(kMagic), sizeof kMagic))) {
    // The pixel format's flags at 80 and FourCC at 84 say whether a DX10
    // header follows the main one.
    constexpr size_t kPixelFormatFlagsOffset = 80;
    DdsPixelFormat pf{};
    if (file.size() >= kPixelFormatFlagsOffset + 8) {
      ByteReader in(file, kPixelFormatFlagsOffset);
      pf.dwFlags = in.ReadU32();
      pf.dwFourCC = in.ReadU32();
    }
    const size_t headers = kHeadersSize + (pf.HasDx10() ? sizeof(DdsHeaderDx10) : 0);
    if (file.size() >= headers) return {};
    return "is cut short: its " + std::to_string(file.size()) + " bytes end inside the DDS headers (" +
           std::to_string(headers) + " bytes)";
  }
  // Text first: a text may begin like an image ("BM"), an image is no text.
  if (IsText(file)) return "is a text file, not a DDS image";
  if (const char* kind = ImageKindOf(file)) return "is " + std::string(kind) + ", not a DDS image";
  return "is not a DDS image: it does not begin with \"DDS \"";
}

DdsFile ReadDdsFile(std::span<const uint8_t> file, const std::string& fileName) {
  DdsFile dds;
  ByteReader in(file);
  ReadFields fields{in};
  // A short file is named here: the reader's own failure would not say which.
  const auto requireHeaders = [&](size_t size) {
    if (file.size() < size) throw Error("DDS file \"" + fileName + "\" ends inside its headers");
  };
  requireHeaders(kHeadersSize);
  in.Skip(sizeof kMagic);
  TransferHeader(fields, dds.headers.header);
  if (dds.headers.HasDx10()) {
    requireHeaders(kHeadersSize + sizeof(DdsHeaderDx10));
    TransferHeader10(fields, dds.headers.dx10);
  }
  dds.pixels = file.subspan(in.Offset());
  return dds;
}

}  // namespace korvath
