#include "formats/DDS.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "util/Error.h"
#include "util/Platform.h"
#include "util/StreamHelper.h"

namespace korvath {

namespace {

constexpr int64_t kMagicSize = 4;
constexpr int64_t kHeaderSize = 124;
constexpr int64_t kHeader10Size = 20;
constexpr int64_t kHeadersSize = kMagicSize + kHeaderSize;  // 128: where Header10 or the pixel data starts
static_assert(kHeadersSize + kHeader10Size == kDDSHeadersMaxSize);

constexpr uint8_t kMagic[4] = {'D', 'D', 'S', ' '};
constexpr char kSignature[] = "Created by Tavinel";  // in dwReserved1, without its terminator

// Bytes per 4x4 block by FourCC. A FourCC not listed (0, "DX10", anything
// else) is sized by its DXGI format.
constexpr struct {
  uint32_t FourCC;
  uint32_t BlockBytes;
} kFourCCBlocks[] = {
    {FOURCC_DXT1, 8},  {FOURCC_ATI1, 8},  {FOURCC_DXT2, 16}, {FOURCC_DXT3, 16},
    {FOURCC_DXT4, 16}, {FOURCC_DXT5, 16}, {FOURCC_ATI2, 16},
};

// DXGI formats that differ from the default of 16 bytes per block: the BC1
// and BC4 families take 8; the 32-bit RGBA family is stored per pixel, not in
// blocks (0), so its levels cannot be sized by GetMipMapSize.
constexpr struct {
  uint32_t Format;
  uint32_t BlockBytes;
} kDXGIFormats[] = {
    {70, 8}, {71, 8}, {72, 8},  // BC1_TYPELESS, BC1_UNORM, BC1_UNORM_SRGB
    {79, 8}, {80, 8}, {81, 8},  // BC4_TYPELESS, BC4_UNORM, BC4_SNORM
    {27, 0}, {28, 0}, {29, 0},  // R8G8B8A8_TYPELESS, R8G8B8A8_UNORM, R8G8B8A8_UNORM_SRGB
};
constexpr uint32_t kDefaultBlockBytes = 16;

// The DXGI table's bytes per block for a format; kDefaultBlockBytes when unlisted.
uint32_t DXGIBlockBytes(uint32_t format) {
  for (const auto& f : kDXGIFormats)
    if (f.Format == format) return f.BlockBytes;
  return kDefaultBlockBytes;
}

// Sequential little-endian access to a buffer whose length was checked before.
class HeaderWriter {
 public:
  explicit HeaderWriter(uint8_t* p) : p_(p) {}
  void U32(uint32_t v) {
    le32enc(p_, v);
    p_ += 4;
  }
  void Bytes(const uint8_t* b, size_t n) {
    std::memcpy(p_, b, n);
    p_ += n;
  }

 private:
  uint8_t* p_;
};

class HeaderReader {
 public:
  explicit HeaderReader(const uint8_t* p) : p_(p) {}
  void U32(uint32_t& v) {
    v = le32dec(p_);
    p_ += 4;
  }
  void Bytes(uint8_t* b, size_t n) {
    std::memcpy(b, p_, n);
    p_ += n;
  }

 private:
  const uint8_t* p_;
};

// The header fields in file order, once for both directions: Io is a
// HeaderReader over a TDDS_Header or a HeaderWriter over a const one.
template <typename Io, typename Header>
void TransferHeader(Io& io, Header& h) {
  io.U32(h.dwSize);
  io.U32(h.dwFlags);
  io.U32(h.dwHeight);
  io.U32(h.dwWidth);
  io.U32(h.dwPitchOrLinearSize);
  io.U32(h.dwDepth);
  io.U32(h.dwMipMapCount);
  io.Bytes(h.dwReserved1, sizeof h.dwReserved1);
  auto& pf = h.DDS_PIXELFORMAT;
  io.U32(pf.dwSize);
  io.U32(pf.dwFlags);
  io.U32(pf.dwFourCC);
  io.U32(pf.dwRGBBitCount);
  io.U32(pf.dwRBitMask);
  io.U32(pf.dwGBitMask);
  io.U32(pf.dwBBitMask);
  io.U32(pf.dwABitMask);
  io.U32(h.dwCaps);
  io.U32(h.dwCaps2);
  io.U32(h.dwCaps3);
  io.U32(h.dwCaps4);
  io.U32(h.dwReserved2);
}

template <typename Io, typename Header10>
void TransferHeader10(Io& io, Header10& h) {
  io.U32(h.DXGIFormat);
  io.U32(h.ResourceDimension);
  io.U32(h.MiscFlag);
  io.U32(h.ArraySize);
  io.U32(h.MiscFlags2);
}

// Blocks of 4 pixels along one side: at least one, also for 0 and negative sizes.
int64_t BlocksAlong(int32_t pixels) { return std::max<int64_t>((int64_t{pixels} + 3) / 4, 1); }

}  // namespace

void TDDS::Create() {
  Destroy();
  std::memcpy(Magic, kMagic, sizeof Magic);
  Header.dwSize = kHeaderSize;
  Header.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  std::memcpy(Header.dwReserved1, kSignature, sizeof kSignature - 1);
  Header.DDS_PIXELFORMAT.dwSize = sizeof(TDDS_PIXELFORMAT);
  Header.DDS_PIXELFORMAT.dwFlags = DDPF_FOURCC;
  Header.dwCaps = DDSCAPS_TEXTURE;
  created_ = true;
}

void TDDS::Destroy() {
  Data = TMemoryStream();
  std::memset(Magic, 0, sizeof Magic);
  Header = {};
  Header10 = {};
  MipMapsInfo.clear();
  created_ = false;
}

uint64_t TDDS::GetMipMapSize(int32_t dwHeight, int32_t dwWidth) const {
  const int64_t blocks = BlocksAlong(dwHeight) * BlocksAlong(dwWidth);
  // The format counts blocks in 32 bits; a level with more cannot be real.
  if (blocks > std::numeric_limits<uint32_t>::max())
    throw Error("Mip level too large: " + std::to_string(dwWidth) + " x " + std::to_string(dwHeight) + " pixels");

  uint32_t blockBytes = 0;
  for (const auto& f : kFourCCBlocks)
    if (f.FourCC == Header.DDS_PIXELFORMAT.dwFourCC) blockBytes = f.BlockBytes;
  if (blockBytes == 0) blockBytes = DXGIBlockBytes(Header10.DXGIFormat);
  if (blockBytes == 0) blockBytes = kDefaultBlockBytes;  // per-pixel formats are never sized here
  return static_cast<uint64_t>(blocks) * blockBytes;
}

void TDDS::AddData(TMemoryStream& Buffer, int64_t Size) {
  if (!created_) Create();
  Data.SetPosition(Data.Size());
  // CopyFrom takes a count of 0 or less as "everything"; here it means nothing.
  if (Size > 0) Data.CopyFrom(Buffer, Size);
}

void TDDS::AddData(TMemoryStream& Buffer, int64_t Offset, int64_t Size) {
  if (!created_) Create();
  Buffer.SetPosition(Offset);
  AddData(Buffer, Size);
}

bool TDDS::LoadFromFile(const std::string& FileName) {
  if (!platform::FileExists(FileName)) return false;
  if (!created_) Create();

  TMemoryStream file;
  file.LoadFromFile(FileName);

  uint8_t headers[kHeadersSize];
  file.ReadBuffer(headers, kHeadersSize);
  HeaderReader r(headers);
  r.Bytes(Magic, sizeof Magic);
  TransferHeader(r, Header);

  const TDDS_PIXELFORMAT& pf = Header.DDS_PIXELFORMAT;
  if (pf.dwFourCC == FOURCC_DX10) {
    // A file that ends inside the DX10 header keeps the fields it lacks.
    uint8_t header10[kHeader10Size];
    HeaderWriter keep(header10);
    TransferHeader10(keep, Header10);
    file.Read(header10, kHeader10Size);
    HeaderReader r10(header10);
    TransferHeader10(r10, Header10);
  }

  Data.Clear();
  MipMapsInfo.clear();
  // A FourCC-only pixel format is loaded level by level, as many bytes as the
  // declared levels take; anything else, including a DX10 header naming a
  // per-pixel format, is taken whole.
  const bool perPixelDX10 = pf.dwFourCC == FOURCC_DX10 && DXGIBlockBytes(Header10.DXGIFormat) == 0;
  if (pf.dwFlags == DDPF_FOURCC && !perPixelDX10) {
    const auto count = static_cast<int32_t>(Header.dwMipMapCount);
    if (count < 0)
      throw Error("DDS file \"" + FileName + "\" has a negative mip map count (" + std::to_string(count) + ")");
    // Every level takes at least 8 bytes, so the file's length bounds the table.
    MipMapsInfo.reserve(static_cast<size_t>(std::min<int64_t>(count, file.Remaining() / 8 + 1)));
    auto h = static_cast<int32_t>(Header.dwHeight);
    auto w = static_cast<int32_t>(Header.dwWidth);
    for (int32_t i = 0; i < count; ++i) {
      const uint64_t size = GetMipMapSize(h, w);
      if (size > static_cast<uint64_t>(file.Remaining())) throw Error("Stream read error");
      MipMapsInfo.push_back({static_cast<uint64_t>(Data.Position()), size});
      Data.CopyFrom(file, static_cast<int64_t>(size));
      h /= 2;
      w /= 2;
    }
  } else if (file.Remaining() > 0) {
    Data.CopyFrom(file, file.Remaining());
  }
  Data.SetPosition(0);
  return true;
}

void TDDS::SaveToStream(TMemoryStream& Stream) const {
  const bool dx10 = Header.DDS_PIXELFORMAT.dwFourCC == FOURCC_DX10;
  uint8_t headers[kHeadersSize + kHeader10Size];
  HeaderWriter w(headers);
  w.Bytes(Magic, sizeof Magic);
  TransferHeader(w, Header);
  if (dx10) TransferHeader10(w, Header10);
  Stream.Write(headers, dx10 ? kHeadersSize + kHeader10Size : kHeadersSize);
  Stream.Write(Data.Memory(), Data.Size());
}

void TDDS::SaveToFile(const std::string& FileName) const {
  TMemoryStream file;
  SaveToStream(file);
  file.SaveToFile(FileName);
}

}  // namespace korvath
