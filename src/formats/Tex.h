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
// levels (another size or format, too few levels), is refused before its
// pixel data are looked at, with a message that says what the texture needs;
// 32-bit B G R A pixels are turned into R G B A. A TEX without levels, or one
// that ends before them, comes back unchanged, and the DDS is not read: warn
// says so.
ByteBuffer TexFromDds(std::span<const uint8_t> tex, std::span<const uint8_t> dds, const std::string& ddsName,
                      const WarningSink& warn = {});

// What the texture holds, from its header, for a list: "DXT1 64x32 7 levels"
// (the format's common name, or "format 99" for a code the table does not
// know). Empty when the TEX ends inside its header; never fails.
std::string DescribeTexture(std::span<const uint8_t> tex);

}  // namespace korvath
