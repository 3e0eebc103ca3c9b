#include "formats/Tex.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "formats/Dds.h"
#include "formats/Png.h"
#include "formats/TexHeader.h"
#include "formats/TextureEncode.h"
#include "formats/TexturePicture.h"
#include "util/ByteReader.h"
#include "util/Error.h"

namespace korvath {

namespace {

// The uncompressed layout of code 7: one byte each of R, G, B and A, R first.
// The FourCC stays as it is (0 in new headers).
void SetRgbaPixelFormat(DdsPixelFormat& pf) {
  pf.dwFlags = DDPF_RGB | DDPF_ALPHAPIXELS;
  pf.dwRGBBitCount = 32;
  pf.dwRBitMask = 0xFF;
  pf.dwGBitMask = 0xFF00;
  pf.dwBBitMask = 0xFF0000;
  pf.dwABitMask = 0xFF000000;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

std::string MipLevels(uint32_t count) { return std::to_string(count) + (count == 1 ? " mip level" : " mip levels"); }

// The bytes of `levels` levels of this size back to back. Past 32 levels both
// sides have halved to nothing, and every further level is the smallest.
uint64_t PackedSize(DdsFormat format, uint32_t width, uint32_t height, uint64_t levels) {
  uint64_t size = 0;
  for (uint64_t i = 0; i < levels; ++i, width /= 2, height /= 2) {
    if (i == 32) return size + (levels - i) * MipLevelSize(format, 0, 0);
    size += MipLevelSize(format, static_cast<int32_t>(height), static_cast<int32_t>(width));
  }
  return size;
}

// What a DDS file for the texture must be, for messages: "DXT1 (BC1), 16 x 8,
// with at least 5 mip levels".
std::string Needed(const TexHeader& tex, const TexFormat* format) {
  const std::string name =
      format ? (format->format == DdsFormat::Rgba32 ? "32-bit RGBA or BGRA" : FormatName(format->format))
             : "format code " + std::to_string(tex.pixelFormat) + " as exported (FourCC 0)";
  return name + ", " + std::to_string(tex.Width()) + " x " + std::to_string(tex.Height()) + ", with " +
         (tex.MipCount() > 1 ? "at least " : "") + MipLevels(tex.MipCount());
}

constexpr uint32_t kMaxSide = 8191;  // 13 bits of InfoOp
constexpr uint32_t kMaxMipCount = 63;
constexpr size_t kMipEntrySize = 8;

std::string Size(uint32_t width, uint32_t height) { return std::to_string(width) + " x " + std::to_string(height); }

// The levels of a full chain for this size: down to one pixel on the longer side.
uint32_t FullChain(uint32_t width, uint32_t height) {
  uint32_t count = 1;
  for (uint32_t side = std::max(width, height); side > 1; side /= 2) ++count;
  return std::min(count, kMaxMipCount);
}

// The levels of the texture at a new size: a full chain stays full, a
// shorter one keeps its count where the new size has room for it.
uint32_t LevelsForSize(const TexHeader& tex, uint32_t width, uint32_t height) {
  const uint32_t full = FullChain(width, height);
  return tex.MipCount() >= FullChain(tex.Width(), tex.Height()) ? full : std::min(tex.MipCount(), full);
}

// The sizes a texture of the format can take, for messages; empty when this
// one is among them.
std::string SizeRule(const TexFormat& format, uint32_t width, uint32_t height) {
  const bool blocks = format.format != DdsFormat::Rgba32;
  const bool fits = width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide &&
                    (!blocks || (width % 4 == 0 && height % 4 == 0));
  if (fits) return {};
  return blocks ? "sides that are multiples of 4, at most 8191" : "sides of 1 to 8191 pixels";
}

// The header of the texture at another size: InfoOp with the new width,
// height and level count, the other fields as they are.
TexHeader Sized(const TexHeader& tex, uint32_t width, uint32_t height, uint32_t levels) {
  TexHeader sized = tex;
  sized.infoOp = levels | width << 6 | height << 19;
  return sized;
}

std::string ResizeWarning(const std::string& fileName, const TexHeader& from, const TexHeader& to) {
  std::string warning = "Warning: " + Quoted(fileName) + " resizes its texture from " +
                        Size(from.Width(), from.Height()) + " to " + Size(to.Width(), to.Height());
  if (to.MipCount() != from.MipCount())
    warning += ", with " + MipLevels(to.MipCount()) + " instead of " + std::to_string(from.MipCount());
  return warning;
}

// The texture at a new size, its levels given back to back: the header with
// InfoOp written anew, a mip table of one entry a level (the old entries'
// padding kept), the bytes that lay between the old mip table and the first
// level, the levels, and the bytes that lay after the last one. warn names
// the file that resized it, its old size and its new one.
ByteBuffer Resized(std::span<const uint8_t> tex, const Texture& t, const TexHeader& sized,
                   const std::vector<std::span<const uint8_t>>& levels, const std::string& fileName,
                   const WarningSink& warn) {
  const TexFormat* format = FindFormat(t.header.pixelFormat);
  const size_t oldTableEnd = kTexHeaderSize + t.mipOffsets.size() * kMipEntrySize;
  uint64_t oldFirst = tex.size(), oldEnd = 0;
  ForEachLevel(t.header, LevelFormat(format), t.header.MipCount(), [&](uint32_t i, const TexLevelSize& level) {
    oldFirst = std::min<uint64_t>(oldFirst, t.mipOffsets[i]);
    oldEnd = std::max<uint64_t>(oldEnd, t.mipOffsets[i] + level.bytes);
  });
  const std::span<const uint8_t> filler =
      oldFirst > oldTableEnd && oldFirst <= tex.size() ? tex.subspan(oldTableEnd, oldFirst - oldTableEnd)
                                                       : std::span<const uint8_t>();
  const std::span<const uint8_t> tail =
      oldEnd < tex.size() ? tex.subspan(static_cast<size_t>(oldEnd)) : std::span<const uint8_t>();

  ByteBuffer out(tex.begin(), tex.begin() + 8);  // the magic and the field before InfoOp
  ByteWriter writer(out);
  writer.WriteU32(sized.infoOp);
  writer.WriteBytes(tex.subspan(12, kTexHeaderSize - 12));
  uint64_t offset = kTexHeaderSize + levels.size() * kMipEntrySize + filler.size();
  for (size_t i = 0; i < levels.size(); ++i) {
    if (offset > std::numeric_limits<uint32_t>::max()) throw Error("The resized texture is too large for a TEX");
    writer.WriteU32(static_cast<uint32_t>(offset));
    const size_t padding = kTexHeaderSize + i * kMipEntrySize + 4;
    writer.WriteU32(i < t.mipOffsets.size() && padding + 4 <= tex.size() ? ByteReader(tex, padding).ReadU32() : 0);
    offset += levels[i].size();
  }
  out.insert(out.end(), filler.begin(), filler.end());
  for (const auto& level : levels) out.insert(out.end(), level.begin(), level.end());
  out.insert(out.end(), tail.begin(), tail.end());
  if (warn) warn(ResizeWarning(fileName, t.header, sized));
  return out;
}

// Refuses, from the headers alone, a DDS that cannot give the texture its
// pixels: another size, too few levels, another format (in none of its
// encodings), or more than one image. The message names the file, says what
// it is where it differs, and what the texture needs.
void CheckFits(const DdsHeaders& dds, const TexHeader& tex, const TexFormat* format, const std::string& ddsName) {
  const DdsHeader& h = dds.header;
  const DdsFormat ddsFormat = FormatOf(dds);
  bool formatFits;
  if (!format)  // a code the table does not know takes back only the form it was exported in
    formatFits = h.ddspf.dwFlags == DDPF_FOURCC && h.ddspf.dwFourCC == 0;
  else if (format->format == DdsFormat::Rgba32)  // either byte order
    formatFits = ddsFormat == DdsFormat::Rgba32 || ddsFormat == DdsFormat::Bgra32;
  else
    formatFits = ddsFormat == format->format;
  // Another size resizes a texture of a known format, to a size it can take.
  const bool sameSize = h.dwWidth == tex.Width() && h.dwHeight == tex.Height();
  const bool sizeFits = sameSize || (format && SizeRule(*format, h.dwWidth, h.dwHeight).empty());
  // dwMipMapCount 0 (written without DDSD_MIPMAPCOUNT) means one level.
  const uint32_t levels = std::max<uint32_t>(h.dwMipMapCount, 1);
  const uint32_t needed = sameSize || !sizeFits ? tex.MipCount() : LevelsForSize(tex, h.dwWidth, h.dwHeight);
  const bool levelsFit = levels >= needed;
  const std::string images = DescribeMultipleImages(dds);
  if (formatFits && sizeFits && levelsFit && images.empty()) return;

  std::vector<std::string> is;
  if (!images.empty()) is.push_back(images);
  if (!formatFits) is.push_back(DescribeFormat(dds));
  if (!sizeFits) is.push_back(std::to_string(h.dwWidth) + " x " + std::to_string(h.dwHeight));
  std::string found;
  for (const std::string& part : is) found += (found.empty() ? "it is " : ", ") + part;
  if (!levelsFit) found += (found.empty() ? "it has " : " with ") + MipLevels(levels);

  std::string needs = Needed(tex, format);
  if (sizeFits && !sameSize)  // the new size's chain
    needs = Needed(Sized(tex, h.dwWidth, h.dwHeight, needed), format);
  else if (!sizeFits && format)
    needs += " (or another size with " + SizeRule(*format, 0, 0) + ")";
  throw Error("DDS file " + Quoted(ddsName) + " does not fit its texture: " + found + "; save it as " + needs);
}

// B G R A pixels to R G B A: the first and third byte of each pixel trade places.
void SwapRedBlue(std::span<uint8_t> pixels) {
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
}

// The first levels of a DDS file's pixel data for a texture with this header,
// back to back; pixel data too short for them are refused.
std::vector<std::span<const uint8_t>> DdsLevels(std::span<const uint8_t> pixels, const TexHeader& header,
                                                DdsFormat levelFormat, const std::string& ddsName) {
  const uint64_t needed = PackedSize(levelFormat, header.Width(), header.Height(), header.MipCount());
  if (pixels.size() < needed)
    throw Error("DDS file " + Quoted(ddsName) + " is cut short: it holds " + std::to_string(pixels.size()) +
                " bytes of pixel data, and " + MipLevels(header.MipCount()) + " of " +
                Size(header.Width(), header.Height()) + " need " + std::to_string(needed));
  std::vector<std::span<const uint8_t>> levels;
  size_t from = 0;
  ForEachLevel(header, levelFormat, header.MipCount(), [&](uint32_t, const TexLevelSize& level) {
    levels.push_back(pixels.subspan(from, static_cast<size_t>(level.bytes)));
    from += static_cast<size_t>(level.bytes);
  });
  return levels;
}

// Whether a level's new bytes are those the TEX holds there; with swap, the
// new bytes are B G R A and the TEX's R G B A.
bool SameBytes(std::span<const uint8_t> bytes, std::span<const uint8_t> there, bool swap) {
  if (!swap) return std::ranges::equal(bytes, there);
  const size_t whole = bytes.size() / 4 * 4;  // SwapRedBlue leaves a last partial pixel as it is
  for (size_t i = 0; i < bytes.size(); ++i) {
    const size_t k = i < whole ? i % 4 : 1;
    if (bytes[i] != there[k == 0 ? i + 2 : k == 2 ? i - 2 : i]) return false;
  }
  return true;
}

// The TEX with its levels' bytes replaced, each at the offset its mip table
// gives (the 32-bit code's one piece at the first level's) and every other
// byte kept; with swap, B G R A pixels become R G B A.
// A level past the end of the TEX is refused. So is one that its mip table
// lays over the header and mip table or over another level, which no sound
// texture does: the new pixels would overwrite what the game reads as
// something else. Such a texture takes back only its own bytes, unchanged.
// `file` names the file in messages: DDS file "a.dds".
ByteBuffer PlaceLevels(std::span<const uint8_t> tex, const Texture& t,
                       const std::vector<std::span<const uint8_t>>& levels, bool swap, const std::string& file) {
  const auto where = [&](size_t i) {
    return "mip level " + std::to_string(i) + " (offset " + std::to_string(t.mipOffsets[i]) + ", " +
           std::to_string(levels[i].size()) + " bytes)";
  };
  for (size_t i = 0; i < levels.size(); ++i)
    if (t.mipOffsets[i] > tex.size() || tex.size() - t.mipOffsets[i] < levels[i].size())
      throw Error(file + " cannot go back into its texture: " + where(i) + " runs past the end of the TEX (" +
                  std::to_string(tex.size()) + " bytes)");

  const uint64_t tableEnd = kTexHeaderSize + uint64_t{t.mipOffsets.size()} * kMipEntrySize;
  std::string overlap;
  for (size_t i = 0; i < levels.size() && overlap.empty(); ++i) {
    const uint64_t start = t.mipOffsets[i], end = start + levels[i].size();
    if (start == end) continue;
    if (start < tableEnd)
      overlap = where(i) + " over the TEX's header and mip table (" + std::to_string(tableEnd) + " bytes)";
    for (size_t j = 0; j < i && overlap.empty(); ++j)
      if (start < t.mipOffsets[j] + levels[j].size() && t.mipOffsets[j] < end)
        overlap = where(i) + " over mip level " + std::to_string(j);
  }
  ByteBuffer out(tex.begin(), tex.end());
  if (!overlap.empty()) {
    for (size_t i = 0; i < levels.size(); ++i)
      if (!SameBytes(levels[i], tex.subspan(t.mipOffsets[i], levels[i].size()), swap))
        throw Error(file + " cannot go back into its texture: its mip table lays " + overlap +
                    "; the texture is damaged, and only its unedited file can go back");
    return out;
  }
  for (size_t i = 0; i < levels.size(); ++i) {
    const auto to = out.begin() + t.mipOffsets[i];
    std::copy(levels[i].begin(), levels[i].end(), to);
    if (swap) SwapRedBlue(std::span(to, levels[i].size()));
  }
  return out;
}

// The texture at the DDS file's size, its levels the file's first ones.
ByteBuffer ResizedFromDds(std::span<const uint8_t> tex, const Texture& t, const DdsFile& dds,
                          const std::string& ddsName, const WarningSink& warn) {
  const TexFormat* format = FindFormat(t.header.pixelFormat);
  const DdsHeader& h = dds.headers.header;
  const TexHeader sized = Sized(t.header, h.dwWidth, h.dwHeight, LevelsForSize(t.header, h.dwWidth, h.dwHeight));
  std::span<const uint8_t> pixels = dds.pixels;
  ByteBuffer swapped;  // B G R A pixels turned into R G B A
  if (FormatOf(dds.headers) == DdsFormat::Bgra32) {
    swapped.assign(pixels.begin(), pixels.end());
    SwapRedBlue(swapped);
    pixels = swapped;
  }
  return Resized(tex, t, sized, DdsLevels(pixels, sized, LevelFormat(format), ddsName), ddsName, warn);
}

// A texture without levels has no pixels to replace, and one cut short
// before its levels none to give: a file for either is passed over with a
// warning, and the texture is stored again as it is.
bool HasPixelsToReplace(const Texture& t, const std::string& fileName, const WarningSink& warn) {
  if (!t.mipOffsets.empty() && !t.cut) return true;
  if (warn)
    warn("Warning: " + Quoted(fileName) + " was left out: its texture " +
         (t.cut ? "ends before its mip levels" : "has no mip levels") + ", so it has no pixels to replace");
  return false;
}

// Whether the format's pixels are decoded and encoded here: all but BC7.
bool HasPictureCodec(const TexFormat* format) { return format && format->format != DdsFormat::BC7; }

}  // namespace

bool HasPictureForm(std::span<const uint8_t> tex) {
  if (tex.size() < kTexHeaderSize) return false;
  const Texture t = ReadTexture(tex);
  return !t.mipOffsets.empty() && HasPictureCodec(FindFormat(t.header.pixelFormat));
}

std::string TextureFormatName(std::span<const uint8_t> tex) {
  return TexFormatName(ReadTexture(tex).header.pixelFormat);
}

void TexToPng(std::span<const uint8_t> tex, ByteSink& out, const std::string& pngName, const WarningSink&) {
  const std::optional<RgbaPicture> picture = DecodeTextureLevel(tex, 0);
  if (!picture)
    throw Error("The texture of " + Quoted(pngName) + " is " + TextureFormatName(tex) +
                ", which this program does not decode");
  out.Write(EncodePng(*picture));
}

ByteBuffer TexFromPng(std::span<const uint8_t> tex, std::span<const uint8_t> png, const std::string& pngName,
                      const WarningSink& warn) {
  const Texture t = ReadTexture(tex);
  if (!HasPixelsToReplace(t, pngName, warn)) return ByteBuffer(tex.begin(), tex.end());
  const TexFormat* format = FindFormat(t.header.pixelFormat);
  const std::string dds = pngName.substr(0, pngName.size() - std::min<size_t>(pngName.size(), 4)) + ".dds";
  if (!HasPictureCodec(format))
    throw Error("PNG file " + Quoted(pngName) + " cannot go back into its texture: it is " +
                TexFormatName(t.header.pixelFormat) + ", which this program does not encode; save the picture as a " +
                TexFormatName(t.header.pixelFormat) + " DDS image, " + Quoted(dds) + ", and remove the PNG");
  const RgbaPicture picture = DecodePng(png, pngName);

  if (picture.width == t.header.Width() && picture.height == t.header.Height()) {
    // The texture's own picture, saved again: the texture stays as it is.
    try {
      const std::optional<RgbaPicture> current = DecodeTextureLevel(tex, 0);
      if (current && current->pixels == picture.pixels) return ByteBuffer(tex.begin(), tex.end());
    } catch (const Error&) {
    }
    const std::vector<ByteBuffer> encoded = EncodeTextureLevels(picture, t.header.pixelFormat, t.header.MipCount());
    return PlaceLevels(tex, t, {encoded.begin(), encoded.end()}, false, "PNG file " + Quoted(pngName));
  }

  if (const std::string rule = SizeRule(*format, picture.width, picture.height); !rule.empty())
    throw Error("PNG file " + Quoted(pngName) + " is " + Size(picture.width, picture.height) + ": a " +
                TexFormatName(t.header.pixelFormat) + " texture takes " + rule + "; save it at " +
                Size(t.header.Width(), t.header.Height()) + " or another such size");
  const TexHeader sized =
      Sized(t.header, picture.width, picture.height, LevelsForSize(t.header, picture.width, picture.height));
  const std::vector<ByteBuffer> encoded = EncodeTextureLevels(picture, t.header.pixelFormat, sized.MipCount());
  return Resized(tex, t, sized, {encoded.begin(), encoded.end()}, pngName, warn);
}

void TexToDds(std::span<const uint8_t> tex, ByteSink& out, const std::string& ddsName, const WarningSink& warn) {
  // A texture cut short inside its header or mip table gives the headers
  // alone, made from the fields it has and zeros for the missing bytes.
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
    // One piece, from the first level to the end of the TEX: whatever lies
    // between and after the levels goes along, and comes back on import.
    uint64_t size = 0;
    if (!t.mipOffsets.empty() && !t.cut) {
      const uint64_t first = t.mipOffsets[0];
      if (first > tex.size()) throw Error(kReadErrorMessage);
      size = tex.size() - first;
      if (size > std::numeric_limits<uint32_t>::max())
        throw Error("Texture too large for DDS file " + Quoted(ddsName) + ": " + std::to_string(size) + " bytes");
      addPiece(first, size);
    }
    h.dwFlags |= DDSD_LINEARSIZE;
    h.dwPitchOrLinearSize = static_cast<uint32_t>(size);
    SetRgbaPixelFormat(h.ddspf);
    h.dwCaps = DDSCAPS_COMPLEX | DDSCAPS_TEXTURE | DDSCAPS_MIPMAP;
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
    if (!t.cut)
      ForEachLevel(t.header, LevelFormat(format), t.header.MipCount(),
                   [&](uint32_t i, const TexLevelSize& level) { addPiece(t.mipOffsets[i], level.bytes); });
  }

  ByteBuffer headers;
  ByteWriter writer(headers);
  WriteDdsHeaders(writer, dds);
  out.Write(headers);
  for (const auto& piece : pieces) out.Write(piece);
}

std::string DescribeTexture(std::span<const uint8_t> tex) {
  if (tex.size() < kTexHeaderSize) return {};
  const TexHeader h = ReadTexture(tex).header;
  return TexFormatName(h.pixelFormat) + " " + std::to_string(h.Width()) + "x" + std::to_string(h.Height()) + " " +
         std::to_string(h.MipCount()) + (h.MipCount() == 1 ? " level" : " levels");
}

ByteBuffer TexFromDds(std::span<const uint8_t> tex, std::span<const uint8_t> ddsFile, const std::string& ddsName,
                      const WarningSink& warn) {
  const Texture t = ReadTexture(tex);
  if (!HasPixelsToReplace(t, ddsName, warn)) return ByteBuffer(tex.begin(), tex.end());

  const TexFormat* format = FindFormat(t.header.pixelFormat);
  if (const std::string notDds = DescribeNotDds(ddsFile); !notDds.empty())
    throw Error("DDS file " + Quoted(ddsName) + " " + notDds + "; save it as a DDS image, " + Needed(t.header, format));
  const DdsFile dds = ReadDdsFile(ddsFile, ddsName);
  CheckFits(dds.headers, t.header, format, ddsName);
  const DdsHeader& ddsHeader = dds.headers.header;
  if (ddsHeader.dwWidth != t.header.Width() || ddsHeader.dwHeight != t.header.Height())
    return ResizedFromDds(tex, t, dds, ddsName, warn);

  // Every byte that no level covers stays: header, mip table, gaps, tail.
  const bool rgba = format && format->code == kCodeRgba;
  const bool swap = rgba && FormatOf(dds.headers) == DdsFormat::Bgra32;
  const uint64_t first = t.mipOffsets[0];
  // The export of code 7 is one piece, from the first level to the end of the
  // TEX, gaps and tail included. A piece of that length goes back as one when
  // it is the texture's own (unedited, whatever order its levels lie in) or
  // when the levels its header declares, back to back, would not fill it; an
  // edited chain of levels that happens to have that length goes back level
  // by level.
  if (rgba && !swap && first <= tex.size() && dds.pixels.size() == tex.size() - first) {
    const auto piece = tex.subspan(static_cast<size_t>(first));
    const DdsHeader& h = dds.headers.header;
    if (std::ranges::equal(dds.pixels, piece) ||
        PackedSize(DdsFormat::Rgba32, h.dwWidth, h.dwHeight, std::max<uint32_t>(h.dwMipMapCount, 1)) !=
            dds.pixels.size())
      return PlaceLevels(tex, t, {dds.pixels}, false, "DDS file " + Quoted(ddsName));
  }

  // Otherwise the texture's levels are the first ones of the file, back to
  // back, and each goes to the offset the mip table gives it.
  return PlaceLevels(tex, t, DdsLevels(dds.pixels, t.header, LevelFormat(format), ddsName), swap,
                     "DDS file " + Quoted(ddsName));
}

}  // namespace korvath
