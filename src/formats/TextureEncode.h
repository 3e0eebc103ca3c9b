// Pictures encoded into the levels of a TEX: the chain of smaller levels made
// from the picture with a resampling filter, each level in the texture's
// format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/TexturePicture.h"
#include "util/ByteBuffer.h"

namespace korvath {

// `levelCount` levels of a texture of this format code, largest first, each
// the bytes of its level in the TEX. The first is the picture itself; each
// next one has half the sides of the one before (the remainder dropped, at
// least 1), the sizes of the TEX's levels, and is resized from the picture
// itself with stb_image_resize's Mitchell filter (R G B in sRGB, weighted by
// alpha) rather than from the level before, so that no level adds the blur
// of another. The textures whose channels are data rather than colour (BC4,
// BC5) are resized linearly and without the alpha they do not keep.
//
// Code 7 is stored as R G B A; DXT1, DXT3 and DXT5 (codes 19, 21, 42) are
// encoded with libsquish's slowest and best fit; BC4 (25) keeps R, BC5 (31)
// R and G. Throws korvath::Error for BC7 and for codes the table does not know,
// which have no encoder (the operations refuse them before they get here), for
// a picture whose pixels are not four bytes a pixel or whose sides are 0 or
// more than a TEX holds, and when the resize runs out of memory.
std::vector<ByteBuffer> EncodeTextureLevels(const RgbaPicture& picture, uint8_t formatCode, size_t levelCount);

}  // namespace korvath
