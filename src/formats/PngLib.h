/* Every call into libpng, in C (PngLib.c), for Png.cpp.

   libpng reports an error by calling the error function it was given, which
   must not return; its default one prints and jumps back with longjmp to the
   setjmp of the caller. A jump across C++ frames skips their destructors, and
   an exception thrown from the error function has to unwind through libpng's
   own C frames, which is only sound when libpng was compiled for it. So the
   calls into libpng live in this C file, each behind a setjmp of its own,
   with nothing between the setjmp and libpng but C: the error function copies
   libpng's message into the state below and jumps back, and the function
   returns a failure that Png.cpp turns into an exception. No C++ object is
   ever alive in a frame that a jump leaves. */
#ifndef KORVATH_FORMATS_PNGLIB_H
#define KORVATH_FORMATS_PNGLIB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { KORVATH_PNG_MESSAGE_SIZE = 200 };

/* A PNG being read from memory. Zero it, set data and size, then call
   korvath_png_read_header, korvath_png_read_pixels, and always
   korvath_png_read_close. */
struct korvath_png_read {
  const unsigned char* data;
  size_t size;
  /* Set by korvath_png_read_header. */
  uint32_t width, height;
  int bitDepth, colourType, interlaced;
  unsigned channels; /* in the file: 1 grey or palette index, 2, 3 or 4 */
  /* Set on a failure: libpng's reason, and whether the bytes ran out. */
  char message[KORVATH_PNG_MESSAGE_SIZE];
  int cut;
  /* libpng's state and where the reading is. */
  void* png;
  void* info;
  size_t at;
};

/* The signature and the chunks before the image data, up to the size and
   kind of the picture. Nothing the size of the picture is allocated. 1 when
   read, 0 on a failure. */
int korvath_png_read_header(struct korvath_png_read* read);

/* The pixels as 8-bit R G B A into `rgba`, width x height x 4 bytes, rows
   from the top: palettes and grey expanded, tRNS turned into alpha, 16-bit
   samples scaled to 8 bits (rounded), interlaced pictures put together. 1
   when read, 0 on a failure. */
int korvath_png_read_pixels(struct korvath_png_read* read, unsigned char* rgba);

/* Frees what libpng holds; safe after any failure, and more than once. */
void korvath_png_read_close(struct korvath_png_read* read);

/* A PNG written into memory: `data` (malloc'd, free with free) holds `size`
   bytes when korvath_png_write returned 1; the message says why on 0. */
struct korvath_png_write {
  unsigned char* data;
  size_t size, capacity;
  char message[KORVATH_PNG_MESSAGE_SIZE];
  void* png;
  void* info;
};

/* An 8-bit R G B A picture, rows from the top, as a PNG: not interlaced,
   libpng's default compression. */
int korvath_png_write_rgba(struct korvath_png_write* write, const unsigned char* rgba, uint32_t width,
                           uint32_t height);

#ifdef __cplusplus
}
#endif

#endif
