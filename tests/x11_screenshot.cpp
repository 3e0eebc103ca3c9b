// Saves what an X window shows (the whole screen by default) as a PNG file.
// Usage: x11_screenshot <file.png> [window id]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Writes the most significant byte first, the order PNG uses for its integers: 640 (0x280) becomes
// the bytes 00 00 02 80.
void PutBigEndian32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Length, type, data, and the CRC of type and data.
void PutChunk(std::string& out, const char* type, const std::string& data) {
  // The length counts the data alone, without the four type bytes, so the empty IEND chunk gets 0.
  PutBigEndian32(out, static_cast<uint32_t>(data.size()));
  const std::string body = type + data;
  out += body;
  PutBigEndian32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                 static_cast<uInt>(body.size()))));
}

// The 8-bit value of one colour channel of a pixel, from the visual's mask.
unsigned Channel(unsigned long pixel, unsigned long mask) {
  // With no bit set in the mask, the loop below would find nothing to stop at.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  // The shifted mask is also the channel's largest value, given that its bits are contiguous. For
  // mask 0xF800 the shift is 11 and max is 31, so a field of 16 gives 16 * 255 / 31 = 131, and 31
  // gives 255.
  const unsigned long max = mask >> shift;
  return static_cast<unsigned>(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: x11_screenshot <file.png> [window id]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x11_screenshot: cannot open the display\n");
    return 1;
  }
  // Base 0 lets the id be decimal or, with a 0x prefix, hexadecimal.
  const Window window = argc == 3 ? std::strtoul(argv[2], nullptr, 0) : DefaultRootWindow(display);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) {
    std::fprintf(stderr, "x11_screenshot: no such window\n");
    return 1;
  }
  const int width = attributes.width, height = attributes.height;
  XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) {
    std::fprintf(stderr, "x11_screenshot: the window cannot be read (not mapped?)\n");
    return 1;
  }

  // Rows of RGB pixels, each after its filter byte 0 (none).
  std::string rows;
  // A row takes one filter byte and three bytes per pixel, 301 for a width of 100. The casts make
  // the product a size_t, not an int.
  rows.reserve(static_cast<size_t>(height) * (1 + 3 * static_cast<size_t>(width)));
  for (int y = 0; y < height; ++y) {
    rows += '\0';
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      rows += static_cast<char>(Channel(pixel, image->red_mask));
      rows += static_cast<char>(Channel(pixel, image->green_mask));
      rows += static_cast<char>(Channel(pixel, image->blue_mask));
    }
  }
  // The pixels are now copied into rows, so nothing below needs the image or the connection.
  XDestroyImage(image);
  XCloseDisplay(display);

  // This is the worst-case size; compress2 replaces it with the real one, which then limits what
  // goes into IDAT.
  uLongf packed_size = compressBound(static_cast<uLong>(rows.size()));
  std::vector<Bytef> packed(packed_size);
  if (compress2(packed.data(), &packed_size, reinterpret_cast<const Bytef*>(rows.data()),
                static_cast<uLong>(rows.size()), 6) != Z_OK) {
    std::fprintf(stderr, "x11_screenshot: compression failed\n");
    return 1;
  }

  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  PutBigEndian32(header, static_cast<uint32_t>(width));
  PutBigEndian32(header, static_cast<uint32_t>(height));
  // The explicit length keeps the zero bytes, the first of which would otherwise end the string
  // after two characters.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", std::string(reinterpret_cast<const char*>(packed.data()), packed_size));
  PutChunk(png, "IEND", "");

  FILE* file = std::fopen(argv[1], "wb");
  // fclose counts as part of the write, since buffered bytes may reach the file only then.
  if (file == nullptr || std::fwrite(png.data(), 1, png.size(), file) != png.size() || std::fclose(file) != 0) {
    std::fprintf(stderr, "x11_screenshot: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
