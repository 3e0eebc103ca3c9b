// Writes one DDS file for every kind of TEX texture the export knows, through
// TexToDds, into the folder given as the only argument. dds_pillow_check.py
// then opens them with an image library and checks what it decodes.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "Fixtures.h"
#include "formats/Tex.h"
#include "util/Files.h"
#include "util/TempFiles.h"

using korvath::test::Bytes;
using korvath::test::TexSpec;

namespace {

// A DXT1 block whose two end colours are the same RGB 565 value and whose
// indices all pick colour 0: a solid 4 x 4 block of that colour.
Bytes SolidDXT1Block(uint16_t rgb565) {
  const auto lo = static_cast<uint8_t>(rgb565), hi = static_cast<uint8_t>(rgb565 >> 8);
  return {lo, hi, lo, hi, 0, 0, 0, 0};
}

// 8 x 4 RGBA pixels, level 0: pixel i holds the bytes i, 2i, 3i, 255 - i.
Bytes RGBAPixels(int count) {
  Bytes b;
  for (int i = 0; i < count; ++i)
    for (int v : {i, 2 * i, 3 * i, 255 - i}) b.push_back(static_cast<uint8_t>(v));
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tex_fixture_writer <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  using korvath::test::BlockLevels;

  // Solid colour R 31, G 32, B 8 in 565: 8-bit 255, 130, 66.
  std::vector<Bytes> solid;
  for (int blocks : {4, 1, 1, 1}) {  // 8x8, 4x4, 2x2, 1x1
    Bytes level;
    for (int i = 0; i < blocks; ++i) {
      const Bytes block = SolidDXT1Block(31 << 11 | 32 << 5 | 8);
      level.insert(level.end(), block.begin(), block.end());
    }
    solid.push_back(level);
  }

  const struct {
    const char* name;
    TexSpec spec;
  } textures[] = {
      {"code07_rgba.dds", {7, 8, 4, {RGBAPixels(32), RGBAPixels(8)}}},
      {"code19_dxt1_solid.dds", {19, 8, 8, solid}},
      {"code21_dxt3.dds", {21, 8, 8, BlockLevels(16, 8, 8, 4)}},
      {"code25_ati1.dds", {25, 8, 8, BlockLevels(8, 8, 8, 4)}},
      {"code31_ati2.dds", {31, 8, 8, BlockLevels(16, 8, 8, 4)}},
      {"code42_dxt5.dds", {42, 8, 8, BlockLevels(16, 8, 8, 4)}},
      {"code48_bc7.dds", {48, 8, 8, BlockLevels(16, 8, 8, 4)}},
  };
  try {
    korvath::platform::CreateDirectory(folder);
    const korvath::WarningSink warn = [](std::string_view warning) {
      std::fprintf(stderr, "%.*s\n", static_cast<int>(warning.size()), warning.data());
    };
    for (const auto& t : textures) {
      const std::string path = folder + "/" + t.name;
      korvath::ByteBuffer dds;
      korvath::BufferSink sink(dds);
      korvath::TexToDds(korvath::test::MakeTex(t.spec), sink, path, warn);
      korvath::platform::SaveFile(path, dds.data(), dds.size());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
