// zlib streams (RFC 1950) of the archive entries. Deflate runs through
// libdeflate at level 9; inflate tries libdeflate first and takes zlib's
// streaming inflater whenever the data are damaged or cut short, so that those
// cases behave exactly as zlib does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "util/ByteBuffer.h"
#include "util/Error.h"

struct libdeflate_compressor;
struct libdeflate_decompressor;

namespace korvath {

// Damaged data in a zlib stream, with zlib's text for the error: the
// stream's own fault, where any other error (a file that cannot be read)
// is the run's.
class StreamDamage : public Error {
 public:
  using Error::Error;
};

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
  bool tooLarge = false;  // the content is larger than allowed; none of it was kept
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
  // Damaged data fail with StreamDamage ("data error"); what was
  // inflated before stays in out. Content of more than maxContent bytes is
  // not inflated further: the result says tooLarge and out is as it was.
  Inflated Inflate(std::span<const uint8_t> stored, ByteBuffer& out, size_t sizeHint = 0,
                   size_t maxContent = SIZE_MAX);

 private:
  libdeflate_decompressor* decompressor_;
};

// zlib's streaming inflater over one stored stream, giving its content piece
// by piece, for content too large to hold at once. Truncated, damaged and
// trailing data are taken as Inflater takes them. The stored bytes are held
// whole, or come piece by piece from a source: each call gives the next
// piece, valid until the next call, and an empty one at their end.
class InflateStream {
 public:
  using Source = std::function<std::span<const uint8_t>()>;
  explicit InflateStream(std::span<const uint8_t> stored);
  explicit InflateStream(Source source);
  ~InflateStream();
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;

  // The next piece of content, valid until the next call; empty at the end.
  // Damaged data fail with StreamDamage once the content before them has
  // been given; an error of the source passes on as it is.
  std::span<const uint8_t> Next();
  // After the end: the stored bytes the stream took, and whether it was one
  // whole, sound stream.
  size_t Consumed() const;
  bool Complete() const { return complete_; }

 private:
  struct Zlib;
  std::unique_ptr<Zlib> zlib_;
  Source source_;
  std::span<const uint8_t> input_;  // of the source's piece, not yet given to zlib
  size_t fed_ = 0;
  bool sourceEnded_ = false;
  ByteBuffer piece_;
  bool ended_ = false, complete_ = false;
  int pendingError_ = 0;  // met after the piece that was given last
};

// zlib's streaming deflater at level 9 (window 15, memory level 8, default
// strategy): one zlib stream written piece by piece to a sink.
class DeflateStream {
 public:
  using Sink = std::function<void(std::span<const uint8_t>)>;
  explicit DeflateStream(Sink sink);
  ~DeflateStream();
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;

  void Write(std::span<const uint8_t> content);
  // Writes the rest of the stream and its trailer.
  void Finish();

 private:
  void Run(int flush);

  struct Zlib;
  std::unique_ptr<Zlib> zlib_;
  Sink sink_;
  ByteBuffer piece_;
};

}  // namespace korvath
