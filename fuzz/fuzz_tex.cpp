// TEX export and import: the input's first part is the TEX, an optional second
// part the DDS file to import (which may resize the texture); without one the
// exported DDS goes back in, and the TEX must come back byte for byte. Its
// description and layout never fail, and each of its levels decodes to a
// picture of its size or fails.
#include <string>
#include <vector>

#include "FuzzUtil.h"
#include "formats/Dds.h"
#include "formats/Tex.h"
#include "formats/TexturePicture.h"

using namespace korvath;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<fuzz::Bytes> parts = fuzz::SplitParts(data, size);
  const fuzz::Bytes& tex = parts[0];
  DescribeTexture(tex);
  if (const std::optional<TextureLayout> layout = ReadTextureLayout(tex)) {
    for (size_t i = 0; i < layout->levels.size(); ++i) {
      std::optional<RgbaPicture> picture;
      if (fuzz::Succeeds([&] { picture = DecodeTextureLevel(tex, i); }) && picture)
        fuzz::Require(picture->pixels.size() == size_t{layout->levels[i].width} * layout->levels[i].height * 4,
                      "a decoded level has four bytes for each of its pixels");
    }
  }
  const WarningSink ignore = [](std::string_view) {};
  ByteBuffer dds;
  BufferSink sink(dds);
  const bool exported = fuzz::Succeeds([&] { TexToDds(tex, sink, "x.dds", ignore); });
  if (parts.size() > 1) {
    ByteBuffer rebuilt;
    std::vector<std::string> warnings;
    const WarningSink keep = [&](std::string_view line) { warnings.emplace_back(line); };
    if (!fuzz::Succeeds([&] { rebuilt = TexFromDds(tex, parts[1], "y.dds", keep); })) return 0;
    // A DDS of the texture's size keeps the TEX's size; one of another size
    // resizes it, with a warning, into a TEX whose levels all lie inside it.
    const std::optional<TextureLayout> before = ReadTextureLayout(tex);
    const std::optional<TextureLayout> after = ReadTextureLayout(rebuilt);
    fuzz::Require(before.has_value() == after.has_value(), "a texture imported keeps a readable header");
    if (!after) return 0;
    if (after->width == before->width && after->height == before->height) {
      fuzz::Require(rebuilt.size() == tex.size(), "a texture of the same size keeps the TEX's size");
      return 0;
    }
    fuzz::Require(!warnings.empty(), "a resized texture is warned of");
    for (const TextureLevel& level : after->levels)
      fuzz::Require(level.offset <= rebuilt.size() && level.size <= rebuilt.size() - level.offset,
                    "a resized texture's levels lie inside it");
    // Its export goes back in unchanged, as any texture's does.
    ByteBuffer again;
    BufferSink againSink(again);
    if (exported && fuzz::Succeeds([&] { TexToDds(rebuilt, againSink, "z.dds", ignore); })) {
      ByteBuffer twice;
      fuzz::Require(fuzz::Succeeds([&] { twice = TexFromDds(rebuilt, again, "z.dds"); }) && twice == rebuilt,
                    "a resized texture's export gives it back byte for byte");
    }
    return 0;
  }
  if (exported) {
    ByteBuffer rebuilt;
    fuzz::Require(fuzz::Succeeds([&] { rebuilt = TexFromDds(tex, dds, "x.dds"); }), "the unedited export goes back in");
    fuzz::Require(std::equal(rebuilt.begin(), rebuilt.end(), tex.begin(), tex.end()),
                  "the unedited export gives the TEX back byte for byte");
  }
  return 0;
}
