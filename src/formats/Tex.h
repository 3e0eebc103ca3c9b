// TEX textures as DDS image files, and back. No pixel is decoded: the
// conversions copy the mip levels and translate the headers.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "util/ByteBuffer.h"

namespace korvath {

// Receives a warning that does not stop the conversion.
using WarningSink = std::function<void(std::string_view)>;

// The DDS file of a TEX. ddsName names the file in messages; a format code
// that the table does not know is written as FourCC 0 after a warning.
ByteBuffer TexToDds(std::span<const uint8_t> tex, const std::string& ddsName, const WarningSink& warn);
// The TEX with its pixel data replaced by the DDS file's: header, mip table and
// everything before the first level stay as they are. A DDS whose size, level
// count or pixel format is not the texture's is refused.
ByteBuffer TexFromDds(std::span<const uint8_t> tex, std::span<const uint8_t> dds, const std::string& ddsName);

}  // namespace korvath
