#include "formats/Dds.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "util/Error.h"

namespace korvath {

namespace {

constexpr uint8_t kMagic[4] = {'D', 'D', 'S', ' '};
constexpr size_t kHeadersSize = 4 + sizeof(DdsHeader);  // where the DX10 header or the pixel data starts
constexpr char kSignature[] = "Created by Tavinel";     // in dwReserved1, without its terminator

// Bytes per 4x4 block by FourCC. A FourCC not listed (0, "DX10", anything
// else) is sized by its DXGI format.
constexpr struct {
  uint32_t fourCC;
  uint32_t blockBytes;
} kFourCCBlocks[] = {
    {FOURCC_DXT1, 8},  {FOURCC_ATI1, 8},  {FOURCC_DXT2, 16}, {FOURCC_DXT3, 16},
    {FOURCC_DXT4, 16}, {FOURCC_DXT5, 16}, {FOURCC_ATI2, 16},
};

// DXGI formats that differ from the default of 16 bytes per block: the BC1
// and BC4 families take 8; the 32-bit RGBA family is stored per pixel, not in
// blocks (0), so its levels cannot be sized by MipLevelSize.
constexpr struct {
  uint32_t format;
  uint32_t blockBytes;
} kDxgiBlocks[] = {
    {70, 8}, {71, 8}, {72, 8},  // BC1_TYPELESS, BC1_UNORM, BC1_UNORM_SRGB
    {79, 8}, {80, 8}, {81, 8},  // BC4_TYPELESS, BC4_UNORM, BC4_SNORM
    {27, 0}, {28, 0}, {29, 0},  // R8G8B8A8_TYPELESS, R8G8B8A8_UNORM, R8G8B8A8_UNORM_SRGB
};
constexpr uint32_t kDefaultBlockBytes = 16;

uint32_t DxgiBlockBytes(uint32_t format) {
  for (const auto& f : kDxgiBlocks)
    if (f.format == format) return f.blockBytes;
  return kDefaultBlockBytes;
}

// Blocks of 4 pixels along one side: at least one, also for 0 and negative sizes.
int64_t BlocksAlong(int32_t pixels) { return std::max<int64_t>((int64_t{pixels} + 3) / 4, 1); }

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

uint64_t MipLevelSize(const DdsHeaders& headers, int32_t height, int32_t width) {
  const int64_t blocks = BlocksAlong(height) * BlocksAlong(width);
  // The format counts blocks in 32 bits; a level with more cannot be real.
  if (blocks > std::numeric_limits<uint32_t>::max())
    throw Error("Mip level too large: " + std::to_string(width) + " x " + std::to_string(height) + " pixels");

  uint32_t blockBytes = 0;
  for (const auto& f : kFourCCBlocks)
    if (f.fourCC == headers.header.ddspf.dwFourCC) blockBytes = f.blockBytes;
  if (blockBytes == 0) blockBytes = DxgiBlockBytes(headers.dx10.dxgiFormat);
  if (blockBytes == 0) blockBytes = kDefaultBlockBytes;  // per-pixel formats are never sized here
  return static_cast<uint64_t>(blocks) * blockBytes;
}

void WriteDdsHeaders(ByteWriter& out, const DdsHeaders& headers) {
  WriteFields fields{out};
  out.WriteBytes(kMagic);
  TransferHeader(fields, headers.header);
  if (headers.HasDx10()) TransferHeader10(fields, headers.dx10);
}

DdsFile ReadDdsFile(std::span<const uint8_t> file, const std::string& fileName) {
  DdsFile dds;
  ByteReader in(file);
  ReadFields fields{in};
  in.Skip(sizeof kMagic);
  TransferHeader(fields, dds.headers.header);
  if (dds.headers.HasDx10()) TransferHeader10(fields, dds.headers.dx10);

  const DdsHeader& h = dds.headers.header;
  // A FourCC-only pixel format is taken level by level, as many bytes as the
  // declared levels take; anything else, including a DX10 header naming a
  // per-pixel format, is taken whole.
  const bool perPixelDx10 = dds.headers.HasDx10() && DxgiBlockBytes(dds.headers.dx10.dxgiFormat) == 0;
  if (h.ddspf.dwFlags != DDPF_FOURCC || perPixelDx10) {
    dds.pixels = file.subspan(in.Offset());
    return dds;
  }
  const auto count = static_cast<int32_t>(h.dwMipMapCount);
  if (count < 0)
    throw Error("DDS file \"" + fileName + "\" has a negative mip map count (" + std::to_string(count) + ")");
  auto height = static_cast<int32_t>(h.dwHeight);
  auto width = static_cast<int32_t>(h.dwWidth);
  uint64_t total = 0;
  for (int32_t i = 0; i < count && total <= in.Remaining(); ++i) {
    total += MipLevelSize(dds.headers, height, width);
    height /= 2;
    width /= 2;
  }
  dds.pixels = in.ReadBytes(total > in.Remaining() ? SIZE_MAX : static_cast<size_t>(total));
  return dds;
}

}  // namespace korvath
