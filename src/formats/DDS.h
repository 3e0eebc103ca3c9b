// The in-memory DDS image and its file layout: magic, 124-byte header, the
// 20-byte DX10 header when the FourCC is "DX10", then the pixel data of all
// mip levels, largest first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/MemoryStream.h"

namespace korvath {

// A FourCC as one little-endian 32-bit value: "DXT1" is the bytes 44 58 54 31.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

inline constexpr uint32_t FOURCC_DXT1 = MakeFourCC('D', 'X', 'T', '1');
inline constexpr uint32_t FOURCC_DXT2 = MakeFourCC('D', 'X', 'T', '2');
inline constexpr uint32_t FOURCC_DXT3 = MakeFourCC('D', 'X', 'T', '3');
inline constexpr uint32_t FOURCC_DXT4 = MakeFourCC('D', 'X', 'T', '4');
inline constexpr uint32_t FOURCC_DXT5 = MakeFourCC('D', 'X', 'T', '5');
inline constexpr uint32_t FOURCC_ATI1 = MakeFourCC('A', 'T', 'I', '1');
inline constexpr uint32_t FOURCC_ATI2 = MakeFourCC('A', 'T', 'I', '2');
inline constexpr uint32_t FOURCC_DX10 = MakeFourCC('D', 'X', '1', '0');

// TDDS_Header.dwFlags
inline constexpr uint32_t DDSD_CAPS = 0x1;
inline constexpr uint32_t DDSD_HEIGHT = 0x2;
inline constexpr uint32_t DDSD_WIDTH = 0x4;
inline constexpr uint32_t DDSD_PIXELFORMAT = 0x1000;
inline constexpr uint32_t DDSD_LINEARSIZE = 0x80000;
// TDDS_PIXELFORMAT.dwFlags
inline constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
inline constexpr uint32_t DDPF_FOURCC = 0x4;
inline constexpr uint32_t DDPF_RGB = 0x40;
// TDDS_Header.dwCaps
inline constexpr uint32_t DDSCAPS_COMPLEX = 0x8;
inline constexpr uint32_t DDSCAPS_TEXTURE = 0x1000;
inline constexpr uint32_t DDSCAPS_MIPMAP = 0x400000;

// The DXGI_FORMAT values this program writes or accepts.
inline constexpr uint32_t DXGI_FORMAT_R8G8B8A8_UNORM = 28;
inline constexpr uint32_t DXGI_FORMAT_BC1_UNORM = 71;
inline constexpr uint32_t DXGI_FORMAT_BC2_UNORM = 74;
inline constexpr uint32_t DXGI_FORMAT_BC3_UNORM = 77;
inline constexpr uint32_t DXGI_FORMAT_BC4_UNORM = 80;
inline constexpr uint32_t DXGI_FORMAT_BC5_UNORM = 83;
inline constexpr uint32_t DXGI_FORMAT_BC7_UNORM = 98;
// TDDS_Header_DXT10.ResourceDimension of a two-dimensional texture.
inline constexpr uint32_t DDS_DIMENSION_TEXTURE2D = 3;

// The on-disk structures. They are read and written field by field in
// little-endian order, never copied as raw memory; the sizes are checked so
// that the structs stay a faithful picture of the file.
struct TDDS_PIXELFORMAT {
  uint32_t dwSize;         // 32
  uint32_t dwFlags;        // DDPF_*
  uint32_t dwFourCC;       // valid with DDPF_FOURCC
  uint32_t dwRGBBitCount;  // bits per pixel of an uncompressed format
  uint32_t dwRBitMask;
  uint32_t dwGBitMask;
  uint32_t dwBBitMask;
  uint32_t dwABitMask;
  bool operator==(const TDDS_PIXELFORMAT&) const = default;
};
static_assert(sizeof(TDDS_PIXELFORMAT) == 32);

struct TDDS_Header {
  uint32_t dwSize;               // 124
  uint32_t dwFlags;              // DDSD_*
  uint32_t dwHeight;
  uint32_t dwWidth;
  uint32_t dwPitchOrLinearSize;  // pitch, or the byte size of the top level
  uint32_t dwDepth;
  uint32_t dwMipMapCount;
  uint8_t dwReserved1[44];       // free bytes; this program signs its files here
  TDDS_PIXELFORMAT DDS_PIXELFORMAT;
  uint32_t dwCaps;               // DDSCAPS_*
  uint32_t dwCaps2;
  uint32_t dwCaps3;
  uint32_t dwCaps4;
  uint32_t dwReserved2;
  bool operator==(const TDDS_Header&) const = default;
};
static_assert(sizeof(TDDS_Header) == 124);

struct TDDS_Header_DXT10 {
  uint32_t DXGIFormat;         // DXGI_FORMAT
  uint32_t ResourceDimension;  // 3: two-dimensional texture
  uint32_t MiscFlag;
  uint32_t ArraySize;
  uint32_t MiscFlags2;
  bool operator==(const TDDS_Header_DXT10&) const = default;
};
static_assert(sizeof(TDDS_Header_DXT10) == 20);

// Where one mip level lies inside TDDS::Data.
struct TMipMapsInfo {
  uint64_t Offset;
  uint64_t Size;
};

// The most bytes of headers before the pixel data: magic, header, DX10 header.
inline constexpr int64_t kDDSHeadersMaxSize = 4 + 124 + 20;

// One DDS image. A record that is not created holds zeros and an empty Data;
// AddData and LoadFromFile create it when needed.
class TDDS {
 public:
  TMemoryStream Data;  // the pixel data of all levels, largest first
  uint8_t Magic[4] = {};
  TDDS_Header Header = {};
  TDDS_Header_DXT10 Header10 = {};  // on disk only when the FourCC is "DX10"
  std::vector<TMipMapsInfo> MipMapsInfo;  // filled by LoadFromFile, per-level path only

  // Starts a new image: "DDS ", a texture header with FourCC 0, the signature,
  // empty Data.
  void Create();
  // Clears the whole record; harmless when it is not created.
  void Destroy();
  bool Created() const { return created_; }

  // The byte size of one block-compressed level of this size, by the FourCC
  // (or the DXGI format when the FourCC names no block format). Sizes below
  // one block count as one block. Fails when the block count exceeds 32 bits.
  uint64_t GetMipMapSize(int32_t dwHeight, int32_t dwWidth) const;

  // Appends Size bytes of Buffer, from its position (or from Offset), to the
  // end of Data; a Size of 0 or less appends nothing. Fails with
  // "Stream read error" when Buffer holds fewer bytes.
  void AddData(TMemoryStream& Buffer, int64_t Size);
  void AddData(TMemoryStream& Buffer, int64_t Offset, int64_t Size);

  // Reads a DDS file into the record; false only when no file is there.
  bool LoadFromFile(const std::string& FileName);
  // Writes the whole image at Stream's position.
  void SaveToStream(TMemoryStream& Stream) const;
  // Writes the whole image to a file, creating or replacing it. Fails with
  // Cannot create file "<path>". <reason>
  void SaveToFile(const std::string& FileName) const;

 private:
  bool created_ = false;
};

}  // namespace korvath
