// TEX export and import: the input's first part is the TEX, an optional second
// part the DDS file to import; without one the exported DDS goes back in, and
// the TEX must come back byte for byte. Its description and layout never
// fail, and each of its levels decodes to a picture of its size or fails.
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
    if (fuzz::Succeeds([&] { rebuilt = TexFromDds(tex, parts[1], "y.dds"); }))
      fuzz::Require(rebuilt.size() == tex.size(), "the TEX keeps its size");
    return 0;
  }
  if (exported) {
    ByteBuffer rebuilt;
    fuzz::Require(fuzz::Succeeds([&] { rebuilt = TexFromDds(tex, dds, "x.dds"); }),
                  "the unedited export goes back in");
    fuzz::Require(std::equal(rebuilt.begin(), rebuilt.end(), tex.begin(), tex.end()),
                  "the unedited export gives the TEX back byte for byte");
  }
  return 0;
}
