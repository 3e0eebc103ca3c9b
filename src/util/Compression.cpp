#include "util/Compression.h"

// next_in as a pointer to const bytes.
#define ZLIB_CONST
#include <zlib.h>

#include <libdeflate.h>

#include <algorithm>
#include <climits>
#include <new>
#include <optional>

#include "util/Error.h"

namespace korvath {

namespace {

constexpr int kLevel = 9;
constexpr int kWindowBits = 15;

// Slack on top of deflate's largest expansion, for the whole-buffer room.
constexpr size_t kMinWindow = size_t{1} << 16;

// The pieces of the streaming inflater and deflater.
constexpr size_t kPiece = size_t{1} << 20;

// Damaged data end an inflation with zlib's text for the error; the end of
// the stream, or of its input (Z_BUF_ERROR), ends it normally.
void ThrowOnZlibError(int rc) {
  if (rc == Z_NEED_DICT) throw StreamDamage("The zlib stream needs a preset dictionary");
  if (rc != Z_STREAM_END && rc != Z_BUF_ERROR && rc != Z_OK) throw StreamDamage(zError(rc));
}

// zlib's streaming inflater, the reference behaviour for damaged and
// truncated streams, appending to out. Returns the number of input bytes the
// stream took, or nothing when the content would be larger than maxContent
// (out is then as it was). Damaged data fail with zlib's text; the content
// before them stays in out.
std::optional<size_t> InflateWithZlib(std::span<const uint8_t> input, ByteBuffer& out, size_t maxContent) {
  const size_t start = out.size();
  InflateStream stream(input);
  for (std::span<const uint8_t> piece = stream.Next(); !piece.empty(); piece = stream.Next()) {
    if (piece.size() > maxContent - (out.size() - start)) {
      out.resize(start);
      return std::nullopt;
    }
    Append(out, piece);
  }
  return stream.Consumed();
}

}  // namespace

Deflater::Deflater() : compressor_(libdeflate_alloc_compressor(kLevel)) {
  if (!compressor_) throw std::bad_alloc();
}

Deflater::~Deflater() { libdeflate_free_compressor(compressor_); }

size_t Deflater::Deflate(std::span<const uint8_t> content, ByteBuffer& out) {
  if (content.empty()) {
    // One empty fixed-Huffman block, as zlib writes it (libdeflate would write
    // a stored block).
    static constexpr uint8_t kEmptyStream[] = {0x78, 0xDA, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    out.insert(out.end(), std::begin(kEmptyStream), std::end(kEmptyStream));
    return sizeof kEmptyStream;
  }
  const size_t start = out.size();
  const size_t bound = libdeflate_zlib_compress_bound(compressor_, content.size());
  out.resize(start + bound);
  const size_t written =
      libdeflate_zlib_compress(compressor_, content.data(), content.size(), out.data() + start, bound);
  out.resize(start + written);
  return written;
}

Inflater::Inflater() : decompressor_(libdeflate_alloc_decompressor()) {
  if (!decompressor_) throw std::bad_alloc();
}

Inflater::~Inflater() { libdeflate_free_decompressor(decompressor_); }

Inflated Inflater::Inflate(std::span<const uint8_t> stored, ByteBuffer& out, size_t sizeHint, size_t maxContent) {
  if (stored.empty()) return {};
  const size_t start = out.size();
  // Deflate expands at most about 1032 to 1; beyond that only zlib decides.
  const size_t expansion =
      stored.size() > (SIZE_MAX - kMinWindow) / 1032 ? SIZE_MAX : stored.size() * 1032 + kMinWindow;
  const size_t limit = std::min(expansion, maxContent);
  size_t room = sizeHint > 0 && sizeHint <= limit ? sizeHint : std::min(limit, stored.size() * 4);
  for (;;) {
    out.resize(start + room);
    size_t in = 0, produced = 0;
    const libdeflate_result rc = libdeflate_zlib_decompress_ex(decompressor_, stored.data(), stored.size(),
                                                               out.data() + start, room, &in, &produced);
    if (rc == LIBDEFLATE_SUCCESS) {
      out.resize(start + produced);
      return {in, true};
    }
    if (rc != LIBDEFLATE_INSUFFICIENT_SPACE) break;
    if (room >= limit) {
      // The content goes on past the room allowed.
      if (limit == maxContent) {
        out.resize(start);
        return {0, false, true};
      }
      break;
    }
    room = std::min(limit, room * 2);
  }
  out.resize(start);
  // Damaged or cut short, or larger than the room allowed: zlib tells which.
  const std::optional<size_t> consumed = InflateWithZlib(stored, out, maxContent);
  if (!consumed) return {0, false, true};
  return {*consumed, false};
}

struct InflateStream::Zlib {
  z_stream z{};
  bool ready = false;
  ~Zlib() {
    if (ready) inflateEnd(&z);
  }
};

InflateStream::InflateStream(std::span<const uint8_t> stored)
    : InflateStream([stored, given = false]() mutable {
        const bool first = !given;
        given = true;
        return first ? stored : std::span<const uint8_t>();
      }) {}

InflateStream::InflateStream(Source source)
    : zlib_(std::make_unique<Zlib>()), source_(std::move(source)), piece_(kPiece) {
  // An inflater that cannot be set up gives no content.
  zlib_->ready = inflateInit2(&zlib_->z, kWindowBits) == Z_OK;
  ended_ = !zlib_->ready;
}

InflateStream::~InflateStream() = default;

std::span<const uint8_t> InflateStream::Next() {
  if (pendingError_ != 0) {
    const int rc = pendingError_;
    pendingError_ = 0;
    ThrowOnZlibError(rc);
  }
  if (ended_) return {};
  z_stream& z = zlib_->z;
  z.next_out = piece_.data();
  z.avail_out = static_cast<uInt>(piece_.size());
  while (z.avail_out > 0) {
    if (z.avail_in == 0 && !sourceEnded_) {
      if (input_.empty()) input_ = source_();
      if (input_.empty()) {
        sourceEnded_ = true;
        // Nothing stored at all: no stream, and no content.
        if (fed_ == 0) {
          ended_ = true;
          break;
        }
      } else {
        const size_t piece = std::min<size_t>(input_.size(), UINT_MAX);
        z.next_in = input_.data();
        z.avail_in = static_cast<uInt>(piece);
        input_ = input_.subspan(piece);
        fed_ += piece;
      }
    }
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_OK) continue;
    ended_ = true;
    complete_ = rc == Z_STREAM_END;
    if (rc != Z_STREAM_END && rc != Z_BUF_ERROR) pendingError_ = rc;
    break;
  }
  const size_t produced = piece_.size() - z.avail_out;
  if (produced == 0) return Next();
  return {piece_.data(), produced};
}

size_t InflateStream::Consumed() const { return fed_ - zlib_->z.avail_in; }

struct DeflateStream::Zlib {
  z_stream z{};
  bool ready = false;
  ~Zlib() {
    if (ready) deflateEnd(&z);
  }
};

DeflateStream::DeflateStream(Sink sink)
    : zlib_(std::make_unique<Zlib>()), sink_(std::move(sink)), piece_(kPiece) {
  if (deflateInit2(&zlib_->z, kLevel, Z_DEFLATED, kWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::bad_alloc();
  zlib_->ready = true;
}

DeflateStream::~DeflateStream() = default;

void DeflateStream::Write(std::span<const uint8_t> content) {
  z_stream& z = zlib_->z;
  while (!content.empty()) {
    const size_t piece = std::min<size_t>(content.size(), UINT_MAX);
    z.next_in = content.data();
    z.avail_in = static_cast<uInt>(piece);
    Run(Z_NO_FLUSH);
    content = content.subspan(piece);
  }
}

void DeflateStream::Finish() { Run(Z_FINISH); }

// Deflates the input in hand (and with Z_FINISH ends the stream), handing each
// full piece of output to the sink.
void DeflateStream::Run(int flush) {
  z_stream& z = zlib_->z;
  for (;;) {
    z.next_out = piece_.data();
    z.avail_out = static_cast<uInt>(piece_.size());
    const int rc = deflate(&z, flush);
    if (rc == Z_STREAM_ERROR) throw Error(zError(rc));
    const size_t produced = piece_.size() - z.avail_out;
    if (produced > 0) sink_({piece_.data(), produced});
    if (flush == Z_FINISH ? rc == Z_STREAM_END : z.avail_out > 0 && z.avail_in == 0) return;
  }
}

}  // namespace korvath
