// zlib streams (RFC 1950) of the archive entries. Deflate runs through
// libdeflate at level 9; inflate tries libdeflate first and takes zlib's
// streaming inflater whenever the data are damaged or cut short, so that those
// cases behave exactly as zlib does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "util/ByteBuffer.h"

struct libdeflate_compressor;
struct libdeflate_decompressor;

namespace korvath {

// A level-9 deflater; one per thread, reused from entry to entry.
class Deflater {
 public:
  Deflater();
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Appends the content as one zlib stream to out; returns the stream's length.
  size_t Deflate(std::span<const uint8_t> content, ByteBuffer& out);

 private:
  libdeflate_compressor* compressor_;
};

// What an inflation took.
struct Inflated {
  size_t consumed = 0;    // the stored bytes the stream took
  bool complete = false;  // one whole, sound stream, read without zlib's help
};

// An inflater; one per thread, reused from entry to entry.
class Inflater {
 public:
  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Appends the content of the zlib stream at the start of `stored` to out and
  // tells how many stored bytes the stream took. sizeHint, when not 0,
  // is the expected content size (only a hint). A stream cut short gives the
  // content it holds, without an error; bytes after the stream are ignored.
  // Damaged data fail with zlib's text for the error ("data error"); what was
  // inflated before stays in out.
  Inflated Inflate(std::span<const uint8_t> stored, ByteBuffer& out, size_t sizeHint = 0);

 private:
  libdeflate_decompressor* decompressor_;
};

}  // namespace korvath
