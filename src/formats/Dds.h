// DDS image files: the on-disk headers, the size of a block-compressed mip
// level, and reading and writing the headers. A DDS file is the magic "DDS ",
// the 124-byte header, the 20-byte DX10 header when the pixel format has the
// FourCC flag and the FourCC is "DX10", then
// the pixel data of all mip levels, largest first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "util/ByteReader.h"

namespace korvath {

// A FourCC as one little-endian 32-bit value: "DXT1" is the bytes 44 58 54 31.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// The FourCCs this program writes; those it reads are in the table of Dds.cpp.
inline constexpr uint32_t FOURCC_DXT1 = MakeFourCC('D', 'X', 'T', '1');
inline constexpr uint32_t FOURCC_DXT3 = MakeFourCC('D', 'X', 'T', '3');
inline constexpr uint32_t FOURCC_DXT5 = MakeFourCC('D', 'X', 'T', '5');
inline constexpr uint32_t FOURCC_ATI1 = MakeFourCC('A', 'T', 'I', '1');
inline constexpr uint32_t FOURCC_ATI2 = MakeFourCC('A', 'T', 'I', '2');
inline constexpr uint32_t FOURCC_DX10 = MakeFourCC('D', 'X', '1', '0');

// DdsHeader::dwFlags
inline constexpr uint32_t DDSD_CAPS = 0x1;
inline constexpr uint32_t DDSD_HEIGHT = 0x2;
inline constexpr uint32_t DDSD_WIDTH = 0x4;
inline constexpr uint32_t DDSD_PIXELFORMAT = 0x1000;
inline constexpr uint32_t DDSD_LINEARSIZE = 0x80000;
// DdsPixelFormat::dwFlags
inline constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
inline constexpr uint32_t DDPF_FOURCC = 0x4;
inline constexpr uint32_t DDPF_RGB = 0x40;
// DdsHeader::dwCaps
inline constexpr uint32_t DDSCAPS_COMPLEX = 0x8;
inline constexpr uint32_t DDSCAPS_TEXTURE = 0x1000;
inline constexpr uint32_t DDSCAPS_MIPMAP = 0x400000;
// DdsHeader::dwCaps2
inline constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200;
inline constexpr uint32_t DDSCAPS2_VOLUME = 0x200000;

// The DXGI_FORMAT this program writes, for BC7; those it reads are in the
// table of Dds.cpp.
inline constexpr uint32_t DXGI_FORMAT_BC7_UNORM = 98;
// DdsHeaderDx10::resourceDimension
inline constexpr uint32_t DDS_DIMENSION_TEXTURE2D = 3;
inline constexpr uint32_t DDS_DIMENSION_TEXTURE3D = 4;
// DdsHeaderDx10::miscFlag
inline constexpr uint32_t DDS_RESOURCE_MISC_TEXTURECUBE = 0x4;

// The on-disk structures, read and written field by field in little-endian
// order; the sizes are checked so that the structs stay a picture of the file.
struct DdsPixelFormat {
  uint32_t dwSize;         // 32
  uint32_t dwFlags;        // DDPF_*
  uint32_t dwFourCC;       // valid with DDPF_FOURCC
  uint32_t dwRGBBitCount;  // bits per pixel of an uncompressed format
  uint32_t dwRBitMask;
  uint32_t dwGBitMask;
  uint32_t dwBBitMask;
  uint32_t dwABitMask;
  // The DX10 header follows the main one only when the FourCC flag is set and
  // the FourCC is "DX10": without the flag the field is stale, left by a
  // writer that changed the format, and the pixel data start at once.
  bool HasDx10() const { return (dwFlags & DDPF_FOURCC) && dwFourCC == FOURCC_DX10; }
  bool operator==(const DdsPixelFormat&) const = default;
};
static_assert(sizeof(DdsPixelFormat) == 32);

struct DdsHeader {
  uint32_t dwSize;               // 124
  uint32_t dwFlags;              // DDSD_*
  uint32_t dwHeight;
  uint32_t dwWidth;
  uint32_t dwPitchOrLinearSize;  // pitch, or the byte size of the top level
  uint32_t dwDepth;
  uint32_t dwMipMapCount;
  uint8_t dwReserved1[44];       // free bytes; this program signs its files here
  DdsPixelFormat ddspf;
  uint32_t dwCaps;               // DDSCAPS_*
  uint32_t dwCaps2;
  uint32_t dwCaps3;
  uint32_t dwCaps4;
  uint32_t dwReserved2;
  bool operator==(const DdsHeader&) const = default;
};
static_assert(sizeof(DdsHeader) == 124);

struct DdsHeaderDx10 {
  uint32_t dxgiFormat;         // DXGI_FORMAT
  uint32_t resourceDimension;  // 3: two-dimensional texture
  uint32_t miscFlag;
  uint32_t arraySize;
  uint32_t miscFlags2;
  bool operator==(const DdsHeaderDx10&) const = default;
};
static_assert(sizeof(DdsHeaderDx10) == 20);

// Everything before the pixel data. The DX10 header is on disk only when the
// pixel format says so (DdsPixelFormat::HasDx10).
struct DdsHeaders {
  DdsHeader header{};
  DdsHeaderDx10 dx10{};

  bool HasDx10() const { return header.ddspf.HasDx10(); }
  // Bytes before the pixel data: 128, or 148 with the DX10 header.
  size_t Size() const;
  bool operator==(const DdsHeaders&) const = default;
};

// The most bytes of headers before the pixel data: magic, header, DX10 header.
inline constexpr size_t kDdsHeadersMaxSize = 4 + 124 + 20;

// The headers of a new image: a texture of FourCC 0 with no size and no levels,
// signed in dwReserved1.
DdsHeaders NewDdsHeaders();

// The pixel formats this program tells apart. Each block format stands for
// all its encodings (FourCC or DX10; typeless, UNORM and sRGB), 32-bit pixels
// for their byte orders R G B A and B G R A. Everything else is Other, sized
// like a block format of 16 bytes a block.
enum class DdsFormat : uint8_t { Other, BC1, BC2, BC3, BC4, BC5, BC7, Rgba32, Bgra32 };

// The format the headers declare: by the FourCC (or the DXGI format of a DX10
// header) when the pixel format has the FourCC flag, otherwise by the bit
// count and masks of an RGB pixel format.
DdsFormat FormatOf(const DdsHeaders& headers);

// The name of a format in messages: "DXT1 (BC1)", "32-bit RGBA", ...
std::string FormatName(DdsFormat format);
// Its common name, short, for a list: "DXT1", "RGBA8", ...
std::string FormatShortName(DdsFormat format);

// What the headers declare, in words, for a message: the format's name, or
// for Other the FourCC, DXGI format or masks as they stand.
std::string DescribeFormat(const DdsHeaders& headers);

// What the file holds besides one two-dimensional texture, in words ("a cube
// map", "a volume texture", "an array of 6 textures"); empty when nothing.
std::string DescribeMultipleImages(const DdsHeaders& headers);

// The byte size of one mip level of this size: 4 x 4 blocks for the block
// formats and Other, where sizes below one block count as one block; four
// bytes a pixel for the 32-bit formats, where sizes below one pixel count as
// one pixel. Fails when the count of blocks or pixels exceeds 32 bits.
uint64_t MipLevelSize(DdsFormat format, int32_t height, int32_t width);

// "DDS ", the header and the DX10 header when there is one.
void WriteDdsHeaders(ByteWriter& out, const DdsHeaders& headers);

// What a file that should be a DDS image is instead, in words for a message
// after its name: "is empty", "is a PNG image, not a DDS image", "is a text
// file, not a DDS image", "is cut short: ...", "is not a DDS image: ...".
// Empty when the file begins with "DDS " and holds its headers.
std::string DescribeNotDds(std::span<const uint8_t> file);

// A DDS file as read: its headers (the magic is not checked) and every byte
// after them, the pixel data of its levels and any surplus. Only the headers
// are read; what the pixel data hold is for the caller to decide from them.
// A file shorter than its headers is refused with a message naming it.
struct DdsFile {
  DdsHeaders headers;
  std::span<const uint8_t> pixels;
};
DdsFile ReadDdsFile(std::span<const uint8_t> file, const std::string& fileName);

}  // namespace korvath
