// TEX export and import: the input's first part is the TEX, an optional second
// part the DDS file to import; without one the exported DDS goes back in: the
// rebuilt TEX is the original up to its first level, then the exported pixel
// data.
#include "FuzzUtil.h"
#include "formats/Dds.h"
#include "formats/Tex.h"

using namespace korvath;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<fuzz::Bytes> parts = fuzz::SplitParts(data, size);
  const fuzz::Bytes& tex = parts[0];
  const WarningSink ignore = [](std::string_view) {};
  ByteBuffer dds;
  const bool exported = fuzz::Succeeds([&] { dds = TexToDds(tex, "x.dds", ignore); });
  if (parts.size() > 1) {
    fuzz::Succeeds([&] { TexFromDds(tex, parts[1], "y.dds"); });
    return 0;
  }
  ByteBuffer rebuilt;
  if (exported && fuzz::Succeeds([&] { rebuilt = TexFromDds(tex, dds, "x.dds"); })) {
    const size_t first = tex[16] | tex[17] << 8 | tex[18] << 16 | static_cast<size_t>(tex[19]) << 24;
    const std::span<const uint8_t> pixels = ReadDdsFile(dds, "x.dds").pixels;
    fuzz::Require(rebuilt.size() == first + pixels.size(), "the rebuilt TEX is its head and the pixel data");
    fuzz::Require(std::equal(rebuilt.begin(), rebuilt.begin() + static_cast<long>(first), tex.begin()),
                  "the bytes before the first level stay");
    fuzz::Require(std::equal(pixels.begin(), pixels.end(), rebuilt.begin() + static_cast<long>(first)),
                  "the exported pixel data come back");
  }
  return 0;
}
