/* The calls into libpng, each behind a setjmp of its own (PngLib.h says why).
   Everything a function uses after its setjmp returns a second time lies in
   the caller's state, not in locals that the jump could leave stale. */
#include "formats/PngLib.h"

#include <png.h>
#include <stdlib.h>
#include <string.h>

/* libpng's message is kept whole up to the size of the state's buffer; the
   first one counts, for a later one is only a consequence. */
static void KeepMessage(char* message, const char* text) {
  if (message[0] != '\0') return;
  strncpy(message, text ? text : "unknown error", KORVATH_PNG_MESSAGE_SIZE - 1);
  message[KORVATH_PNG_MESSAGE_SIZE - 1] = '\0';
}

/* Warnings are about pictures that are read all the same (a damaged
   ancillary chunk, an odd colour profile): they are dropped. */
static void IgnoreWarning(png_structp png, png_const_charp message) {
  (void)png;
  (void)message;
}

static void ReadError(png_structp png, png_const_charp message) {
  struct korvath_png_read* read = (struct korvath_png_read*)png_get_error_ptr(png);
  KeepMessage(read->message, message);
  png_longjmp(png, 1);
}

static void ReadBytes(png_structp png, png_bytep out, size_t length) {
  struct korvath_png_read* read = (struct korvath_png_read*)png_get_io_ptr(png);
  if (length > read->size - read->at) {
    read->cut = 1;
    png_error(png, "the file ends too soon");
  }
  memcpy(out, read->data + read->at, length);
  read->at += length;
}

/* The known chunks that say nothing about the pixels' values as stored:
   colour management, text, times, histograms and the like. They are skipped
   unread, so that neither their memory nor their decompression counts. */
static const png_byte kSkippedChunks[] = {
    'b', 'K', 'G', 'D', '\0', 'c', 'H', 'R', 'M', '\0', 'e', 'X', 'I', 'f', '\0', 'g', 'A', 'M', 'A', '\0',
    'h', 'I', 'S', 'T', '\0', 'i', 'C', 'C', 'P', '\0', 'i', 'T', 'X', 't', '\0', 'o', 'F', 'F', 's', '\0',
    'p', 'C', 'A', 'L', '\0', 'p', 'H', 'Y', 's', '\0', 's', 'B', 'I', 'T', '\0', 's', 'C', 'A', 'L', '\0',
    's', 'P', 'L', 'T', '\0', 's', 'R', 'G', 'B', '\0', 't', 'E', 'X', 't', '\0', 't', 'I', 'M', 'E', '\0',
    'z', 'T', 'X', 't', '\0'};

int korvath_png_read_header(struct korvath_png_read* read) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, read, ReadError, IgnoreWarning);
  if (!png) {
    KeepMessage(read->message, "Out of memory");
    return 0;
  }
  read->png = png;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    KeepMessage(read->message, "Out of memory");
    return 0;
  }
  read->info = info;
  if (setjmp(png_jmpbuf(png))) return 0;

  /* The size is judged by the caller, with a message of its own, so libpng
     takes any size a PNG can have. Its limits on ancillary chunks (how many,
     and how large one may be) stay in force. */
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, NULL, 0);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks, (int)(sizeof kSkippedChunks / 5));
  png_set_read_fn(png, read, ReadBytes);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, NULL, NULL);
  read->width = width;
  read->height = height;
  read->bitDepth = bitDepth;
  read->colourType = colourType;
  read->interlaced = interlace != PNG_INTERLACE_NONE;
  read->channels = png_get_channels(png, info);
  return 1;
}

int korvath_png_read_pixels(struct korvath_png_read* read, unsigned char* rgba) {
  png_structp png = (png_structp)read->png;
  png_infop info = (png_infop)read->info;
  if (setjmp(png_jmpbuf(png))) return 0;

  const int colourType = read->colourType;
  const int hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colourType == PNG_COLOR_TYPE_GRAY && read->bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (hasTrns) png_set_tRNS_to_alpha(png);
  /* (v * 255 + 32895) >> 16: the nearest 8-bit value, where dropping the low
     byte would darken. */
  if (read->bitDepth == 16) png_set_scale_16(png);
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if ((colourType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTrns) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t stride = (size_t)read->width * 4;
  if (png_get_rowbytes(png, info) != stride || png_get_bit_depth(png, info) != 8) {
    KeepMessage(read->message, "the pixels did not turn into 8-bit R G B A");
    return 0;
  }

  /* Each pass of an interlaced picture asks for every row and fills in its
     own pixels of the rows it has; libpng passes over the others. */
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < read->height; ++y) png_read_row(png, rgba + y * stride, NULL);
  /* What follows the image data (text, IEND) is not read: the picture is
     whole. */
  return 1;
}

void korvath_png_read_close(struct korvath_png_read* read) {
  png_structp png = (png_structp)read->png;
  png_infop info = (png_infop)read->info;
  if (png) png_destroy_read_struct(&png, info ? &info : NULL, NULL);
  read->png = NULL;
  read->info = NULL;
}

static void WriteError(png_structp png, png_const_charp message) {
  struct korvath_png_write* write = (struct korvath_png_write*)png_get_error_ptr(png);
  KeepMessage(write->message, message);
  png_longjmp(png, 1);
}

static void WriteBytes(png_structp png, png_bytep bytes, size_t length) {
  struct korvath_png_write* write = (struct korvath_png_write*)png_get_io_ptr(png);
  if (length > write->capacity - write->size) {
    size_t capacity = write->capacity ? write->capacity : 4096;
    while (capacity - write->size < length) {
      if (capacity > (size_t)-1 / 2) png_error(png, "Out of memory");
      capacity *= 2;
    }
    unsigned char* grown = (unsigned char*)realloc(write->data, capacity);
    if (!grown) png_error(png, "Out of memory");
    write->data = grown;
    write->capacity = capacity;
  }
  memcpy(write->data + write->size, bytes, length);
  write->size += length;
}

static void FlushNothing(png_structp png) { (void)png; }

static void CloseWrite(struct korvath_png_write* write) {
  png_structp png = (png_structp)write->png;
  png_infop info = (png_infop)write->info;
  if (png) png_destroy_write_struct(&png, info ? &info : NULL);
  write->png = NULL;
  write->info = NULL;
}

static int FailWrite(struct korvath_png_write* write) {
  CloseWrite(write);
  free(write->data);
  write->data = NULL;
  write->size = write->capacity = 0;
  return 0;
}

int korvath_png_write_rgba(struct korvath_png_write* write, const unsigned char* rgba, uint32_t width,
                           uint32_t height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, write, WriteError, IgnoreWarning);
  if (!png) {
    KeepMessage(write->message, "Out of memory");
    return 0;
  }
  write->png = png;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    KeepMessage(write->message, "Out of memory");
    return FailWrite(write);
  }
  write->info = info;
  if (setjmp(png_jmpbuf(png))) return FailWrite(write);

  png_set_write_fn(png, write, WriteBytes, FlushNothing);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t stride = (size_t)width * 4;
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, rgba + y * stride);
  png_write_end(png, NULL);
  CloseWrite(write);
  return 1;
}
