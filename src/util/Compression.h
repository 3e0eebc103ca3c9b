// zlib streams (RFC 1950) of the archive entries. Deflate runs through
// libdeflate at level 9; inflate tries libdeflate first and takes zlib's
// streaming inflater whenever the data are damaged or cut short, so that those
// cases behave exactly as zlib does.
#pragma once

#include <cstdint>

#include "util/MemoryStream.h"

struct libdeflate_compressor;
struct libdeflate_decompressor;

namespace korvath {

// A level-9 deflater; one per thread, reused from entry to entry.
class TCompressor {
 public:
  TCompressor();
  ~TCompressor();
  TCompressor(const TCompressor&) = delete;
  TCompressor& operator=(const TCompressor&) = delete;

  // Deflates Size bytes at Data as one zlib stream into Dest at Dest's
  // position; returns the number of bytes added to Dest.
  int64_t Compress(const uint8_t* Data, int64_t Size, TMemoryStream& Dest);

 private:
  libdeflate_compressor* compressor_;
};

// An inflater; one per thread, reused from entry to entry.
class TDecompressor {
 public:
  TDecompressor();
  ~TDecompressor();
  TDecompressor(const TDecompressor&) = delete;
  TDecompressor& operator=(const TDecompressor&) = delete;

  // Inflates the zlib stream at the start of the Size bytes at Data into Dest at
  // Dest's position; returns the number of content bytes written and sets
  // Consumed to the number of input bytes the stream took. SizeHint, when
  // positive, is the expected content size (only a hint). A stream cut short
  // gives the content it holds, without an error; bytes after the stream are
  // ignored. Damaged data fail with zlib's text for the error ("data error");
  // what was inflated before stays in Dest.
  int64_t Decompress(const uint8_t* Data, int64_t Size, TMemoryStream& Dest, int64_t SizeHint,
                     int64_t& Consumed);

 private:
  libdeflate_decompressor* decompressor_;
};

// Inflates the zlib stream that begins at Source's position into Dest at Dest's
// position, as TDecompressor::Decompress; Source is left after the stream.
// Source and Dest are two different streams.
int64_t DecompressStream(TMemoryStream& Source, TMemoryStream& Dest);
// Deflates the whole of Source, from its first byte, at level 9 into Dest at
// Dest's position; returns the number of bytes added. Source is left at its end.
int64_t CompressStream(TMemoryStream& Source, TMemoryStream& Dest);

}  // namespace korvath
