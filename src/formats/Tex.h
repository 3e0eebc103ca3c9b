// TEX textures as DDS image files, and back. No pixel is decoded: the
// conversions copy the mip levels and translate the headers.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "util/ByteBuffer.h"
#include "util/ByteSink.h"

namespace korvath {

// Receives a warning that does not stop the conversion.
using WarningSink = std::function<void(std::string_view)>;

// Writes the DDS file of a TEX to out. ddsName names the file in messages; a format code
// that the table does not know is written as FourCC 0 after a warning. A TEX
// without levels, or one that ends inside its header or mip table, gives the
// headers alone (from the fields there are, zeros for the missing bytes).
// A texture that fails is refused before anything is written.
void TexToDds(std::span<const uint8_t> tex, ByteSink& out, const std::string& ddsName, const WarningSink& warn);
// The TEX with its levels replaced by the DDS file's first levels, each at the
// offset its mip table gives; every other byte stays and the size is kept. A
// file that is no DDS image, or whose headers show that it cannot give those
// levels (another format, too few levels, a size no texture of its format can
// have), is refused before its pixel data are looked at, with a message that
// says what the texture needs; 32-bit B G R A pixels are turned into R G B A.
// A DDS of another size (sides that are multiples of 4 for the block
// formats, at most 8191) resizes the texture, with a warning: its header's
// width, height and level count and its mip table are written anew, its
// levels laid back to back, and every other byte of its header, the bytes
// before its first level and those after its last are kept. A full chain of
// levels stays full; a shorter one keeps its count where the new size has
// room for it. A TEX without levels, or one
// that ends before them, comes back unchanged, and the DDS is not read: warn
// says so.
ByteBuffer TexFromDds(std::span<const uint8_t> tex, std::span<const uint8_t> dds, const std::string& ddsName,
                      const WarningSink& warn = {});

// The texture's first level as a PNG image (R G B A), for the formats whose
// pixels this program decodes (HasPictureForm). Fails for another format,
// and for a texture without a whole first level.
void TexToPng(std::span<const uint8_t> tex, ByteSink& out, const std::string& pngName, const WarningSink& warn);
// The TEX with its levels made from the PNG image: each level the picture
// resized with a filter, encoded into the texture's own format. A picture of
// the texture's size whose pixels are its first level's gives the TEX back
// as it is; one of another size resizes the texture (as a DDS of another
// size does, with a warning). A BC7 texture, or one of a format this program
// cannot encode, refuses the PNG with a message that says to save a DDS.
ByteBuffer TexFromPng(std::span<const uint8_t> tex, std::span<const uint8_t> png, const std::string& pngName,
                      const WarningSink& warn = {});
// Whether the export can write the texture as a PNG image: it has levels and
// a format whose pixels this program decodes (32-bit, DXT1 to DXT5, BC4,
// BC5). Only the header and mip table are read.
bool HasPictureForm(std::span<const uint8_t> tex);
// The name of the texture's format, as a list shows it ("BC7", "format 99").
std::string TextureFormatName(std::span<const uint8_t> tex);

// What the texture holds, from its header, for a list: "DXT1 64x32 7 levels"
// (the format's common name, or "format 99" for a code the table does not
// know). Empty when the TEX ends inside its header; never fails.
std::string DescribeTexture(std::span<const uint8_t> tex);

}  // namespace korvath
