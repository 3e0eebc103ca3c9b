// How closely a texture's first level keeps a picture: the picture encoded by
// the program (EncodeTextureLevels), and the same picture encoded by another
// encoder into a DDS file, each put into a TEX and decoded by the program
// (DecodeTextureLevel), against the picture.
//   texture_quality <format code> <picture.png> [other.dds]
// prints one line: the program's PSNR, the other encoder's PSNR (or "-"), the
// program's encoding time in seconds and the picture's megapixels. The PSNR
// counts R G B for DXT1 (19), over the pixels that DXT1 keeps opaque (alpha
// of 128 and more in the picture); R G B A for DXT3 and DXT5 (21, 42); R for
// BC4 (25); R and G for BC5 (31). A picture kept exactly counts as 99 dB.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "formats/Dds.h"
#include "formats/Png.h"
#include "formats/TextureEncode.h"
#include "util/Error.h"

namespace {

using korvath::RgbaPicture;
using korvath::test::Bytes;

Bytes ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw korvath::Error(std::string("cannot read ") + path);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The channels the PSNR counts for a format code, and whether only the
// pixels with alpha of 128 and more count.
struct Counted {
  std::vector<int> channels;
  bool opaqueOnly = false;
};
Counted CountedFor(uint8_t code) {
  switch (code) {
    case 19: return {{0, 1, 2}, true};
    case 21:
    case 42: return {{0, 1, 2, 3}, false};
    case 25: return {{0}, false};
    case 31: return {{0, 1}, false};
    default: throw korvath::Error("no PSNR for format code " + std::to_string(code));
  }
}

double Psnr(const RgbaPicture& got, const RgbaPicture& want, const Counted& counted) {
  if (got.width != want.width || got.height != want.height) throw korvath::Error("a decoded level has another size");
  double squares = 0;
  size_t count = 0;
  for (size_t i = 0; i < size_t{want.width} * want.height; ++i) {
    if (counted.opaqueOnly && want.pixels[i * 4 + 3] < 128) continue;
    for (const int c : counted.channels) {
      const int d = got.pixels[i * 4 + c] - want.pixels[i * 4 + c];
      squares += static_cast<double>(d * d);
      ++count;
    }
  }
  if (count == 0 || squares == 0) return 99;
  return std::min(99.0, 10 * std::log10(255.0 * 255.0 / (squares / static_cast<double>(count))));
}

// The first level of a TEX of this code holding these bytes, decoded.
RgbaPicture Decoded(uint8_t code, const RgbaPicture& picture, const Bytes& level) {
  const Bytes tex = korvath::test::MakeTex({code, picture.width, picture.height, {level}});
  return korvath::DecodeTextureLevel(tex, 0).value();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: texture_quality <format code> <picture.png> [other.dds]\n");
    return 2;
  }
  try {
    const auto code = static_cast<uint8_t>(std::stoi(argv[1]));
    const Counted counted = CountedFor(code);
    const RgbaPicture picture = korvath::DecodePng(ReadFile(argv[2]), argv[2]);

    const auto start = std::chrono::steady_clock::now();
    const std::vector<korvath::ByteBuffer> levels = korvath::EncodeTextureLevels(picture, code, 1);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    const double ours = Psnr(Decoded(code, picture, Bytes(levels[0].begin(), levels[0].end())), picture, counted);

    std::string other = "-";
    if (argc == 4) {
      const Bytes file = ReadFile(argv[3]);
      const korvath::DdsFile dds = korvath::ReadDdsFile(file, argv[3]);
      const uint64_t size = korvath::MipLevelSize(korvath::FormatOf(dds.headers), static_cast<int32_t>(picture.height),
                                                  static_cast<int32_t>(picture.width));
      if (dds.headers.header.dwWidth != picture.width || dds.headers.header.dwHeight != picture.height ||
          dds.pixels.size() < size)
        throw korvath::Error(std::string(argv[3]) + " does not hold a first level of the picture's size");
      const Bytes level(dds.pixels.begin(), dds.pixels.begin() + static_cast<ptrdiff_t>(size));
      other = std::to_string(Psnr(Decoded(code, picture, level), picture, counted));
    }
    std::printf("%.3f %s %.4f %.6f\n", ours, other.c_str(), seconds.count(),
                static_cast<double>(picture.width) * picture.height / 1e6);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "texture_quality: %s\n", e.what());
    return 1;
  }
  return 0;
}
