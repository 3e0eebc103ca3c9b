#include "formats/Png.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "formats/ImageKinds.h"
#include "formats/PngLib.h"
#include "util/Error.h"

namespace korvath {

namespace {

constexpr std::string_view kSignature{"\x89PNG\r\n\x1A\n", 8};

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

std::string ByteCount(uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// Frees libpng's state however the reading ends.
struct ReadState : korvath_png_read {
  ReadState() : korvath_png_read{} {}
  ~ReadState() { korvath_png_read_close(this); }
  ReadState(const ReadState&) = delete;
  ReadState& operator=(const ReadState&) = delete;
};

[[noreturn]] void ThrowReadFailure(const ReadState& read, const std::string& pngName, const char* where) {
  if (read.cut)
    throw Error(Quoted(pngName) + " is cut short: it ends after " + ByteCount(read.size) + ", inside its " + where +
                "; save it again as PNG");
  throw Error(Quoted(pngName) + " is damaged (" + read.message + "); save it again as PNG");
}

// The bytes of image data a picture of this kind needs before compression,
// at the least: its pixels' bits, without the filter byte of each row.
uint64_t LeastImageData(const ReadState& read) {
  const uint64_t bitsPerPixel = uint64_t{read.channels} * static_cast<uint64_t>(read.bitDepth);
  return uint64_t{read.width} * read.height * bitsPerPixel / 8;
}

// Deflate turns one byte into at most 1032 (a match of 258 bytes coded in two
// bits), so a file that claims more pixels than this many times its size
// cannot hold them: it is refused before they are allocated.
constexpr uint64_t kMostDeflateRatio = 1032;

}  // namespace

ByteBuffer EncodePng(const RgbaPicture& picture) {
  if (picture.width == 0 || picture.height == 0 ||
      picture.pixels.size() != uint64_t{picture.width} * picture.height * 4)
    throw Error("A picture of " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                " pixels with " + ByteCount(picture.pixels.size()) + " cannot be written as PNG");
  korvath_png_write write{};
  if (!korvath_png_write_rgba(&write, picture.pixels.data(), picture.width, picture.height))
    throw Error(std::string("A picture could not be written as PNG (") + write.message + ")");
  ByteBuffer png(write.size);
  std::memcpy(png.data(), write.data, write.size);
  std::free(write.data);
  return png;
}

RgbaPicture DecodePng(std::span<const uint8_t> png, const std::string& pngName) {
  if (png.empty()) throw Error(Quoted(pngName) + " is empty; save the picture as PNG");
  if (!StartsWith(png, kSignature)) {
    // A file that ends inside the signature is a PNG cut short.
    if (png.size() < kSignature.size() && StartsWith(png, kSignature.substr(0, png.size())))
      throw Error(Quoted(pngName) + " is cut short: it ends after " + ByteCount(png.size()) +
                  ", inside its signature; save it again as PNG");
    const char* kind = ImageKindOf(png);
    throw Error(Quoted(pngName) + " is " + (kind ? std::string(kind) + ", not a PNG image" : "not a PNG image") +
                "; save the picture as PNG");
  }

  ReadState read;
  read.data = png.data();
  read.size = png.size();
  if (!korvath_png_read_header(&read)) ThrowReadFailure(read, pngName, "header");
  if (read.width > kPngMaxSide || read.height > kPngMaxSide)
    throw Error(Quoted(pngName) + " is " + std::to_string(read.width) + " x " + std::to_string(read.height) +
                " pixels, larger than a texture can be (" + std::to_string(kPngMaxSide) + " x " +
                std::to_string(kPngMaxSide) + " at most); scale it down");
  if (LeastImageData(read) > kMostDeflateRatio * png.size())
    throw Error(Quoted(pngName) + " is damaged (its " + std::to_string(read.width) + " x " +
                std::to_string(read.height) + " pixels cannot fit in its " + ByteCount(png.size()) +
                "); save it again as PNG");

  RgbaPicture picture{read.width, read.height, {}};
  picture.pixels.resize(size_t{read.width} * read.height * 4);
  if (!korvath_png_read_pixels(&read, picture.pixels.data())) ThrowReadFailure(read, pngName, "pixels");
  return picture;
}

}  // namespace korvath
