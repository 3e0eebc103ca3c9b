#include "util/Compression.h"

// next_in as a pointer to const bytes.
#define ZLIB_CONST
#include <zlib.h>

#include <libdeflate.h>

#include <algorithm>
#include <climits>
#include <new>

#include "util/Error.h"

namespace korvath {

namespace {

constexpr int kLevel = 9;
constexpr int kWindowBits = 15;

// Output windows grow with the output so far, within these bounds: small
// entries stay cheap, large ones need few rounds.
constexpr int64_t kMinWindow = int64_t{1} << 16;
constexpr int64_t kMaxWindow = int64_t{1} << 26;

// Ends the inflater on every way out.
struct TZlibInflater {
  z_stream z{};
  ~TZlibInflater() { inflateEnd(&z); }
};

// Lets zlib write straight into Dest's buffer at Dest's position. Dest is grown
// ahead of zlib one window at a time; when the output ends (also by an error)
// the unused part of the last window is cut off again and Dest is positioned
// after the bytes written, as a plain write would leave it.
class TDestWindow {
 public:
  TDestWindow(TMemoryStream& dest, z_stream& z)
      : dest_(dest), z_(z), start_(dest.Position()), oldSize_(dest.Size()) {}
  TDestWindow(const TDestWindow&) = delete;
  TDestWindow& operator=(const TDestWindow&) = delete;
  ~TDestWindow() {
    Collect();
    if (written_ > 0) {
      dest_.SetSize(std::max(oldSize_, start_ + written_));
      dest_.SetPosition(start_ + written_);
    } else if (dest_.Size() != oldSize_) {
      dest_.SetSize(oldSize_);
    }
  }

  // Points zlib's output at room for up to `room` more bytes.
  void Provide(int64_t room) {
    if (start_ < 0) throw Error("Stream write error");
    Collect();
    room = std::clamp<int64_t>(room, 1, UINT_MAX);
    const int64_t end = start_ + written_;
    if (dest_.Size() < end + room) dest_.SetSizeForOverwrite(end + room);
    // The buffer may have moved: point zlib at its new place.
    z_.next_out = dest_.Memory() + end;
    z_.avail_out = static_cast<uInt>(room);
    window_ = room;
  }
  int64_t Written() {
    Collect();
    return written_;
  }

 private:
  void Collect() {
    written_ += window_ - z_.avail_out;
    window_ = z_.avail_out;
  }

  TMemoryStream& dest_;
  z_stream& z_;
  const int64_t start_, oldSize_;
  int64_t written_ = 0, window_ = 0;
};

// zlib's streaming inflater over Size bytes at Input: the reference behaviour
// for damaged and truncated streams.
int64_t InflateWithZlib(const Bytef* input, int64_t available, TMemoryStream& Dest, int64_t& consumed) {
  consumed = 0;
  TZlibInflater inflater;
  z_stream& z = inflater.z;
  if (inflateInit2(&z, kWindowBits) != Z_OK) return 0;

  int64_t fed = 0;  // input bytes handed to zlib so far
  int rc = Z_OK;
  int64_t written = 0;
  {
    TDestWindow out(Dest, z);
    for (;;) {
      // avail_in is 32 bits wide: hand over the source in pieces.
      if (z.avail_in == 0 && fed < available) {
        const int64_t piece = std::min<int64_t>(available - fed, UINT_MAX);
        z.next_in = input + fed;
        z.avail_in = static_cast<uInt>(piece);
        fed += piece;
      }
      if (z.avail_out == 0) out.Provide(std::clamp(std::max(out.Written(), available), kMinWindow, kMaxWindow));
      // Z_BUF_ERROR: no progress although there is room for output, so all
      // input is used up inside the stream; what came out is the content.
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK) break;
    }
    written = out.Written();
  }
  consumed = fed - z.avail_in;
  if (rc == Z_NEED_DICT) throw Error("The zlib stream needs a preset dictionary");
  if (rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw Error(zError(rc));
  return written;
}

}  // namespace

TCompressor::TCompressor() : compressor_(libdeflate_alloc_compressor(kLevel)) {
  if (!compressor_) throw std::bad_alloc();
}

TCompressor::~TCompressor() { libdeflate_free_compressor(compressor_); }

int64_t TCompressor::Compress(const uint8_t* Data, int64_t Size, TMemoryStream& Dest) {
  if (Size == 0) {
    // One empty fixed-Huffman block, as zlib writes it (libdeflate would write
    // a stored block).
    static constexpr uint8_t kEmptyStream[] = {0x78, 0xDA, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    Dest.Write(kEmptyStream, sizeof kEmptyStream);
    return sizeof kEmptyStream;
  }
  const int64_t start = Dest.Position();
  if (start < 0) throw Error("Stream write error");
  const int64_t oldSize = Dest.Size();
  const auto bound = static_cast<int64_t>(libdeflate_zlib_compress_bound(compressor_, static_cast<size_t>(Size)));
  Dest.SetSizeForOverwrite(std::max(oldSize, start + bound));
  const auto written = static_cast<int64_t>(libdeflate_zlib_compress(
      compressor_, Data, static_cast<size_t>(Size), Dest.Memory() + start, static_cast<size_t>(bound)));
  Dest.SetSize(std::max(oldSize, start + written));
  Dest.SetPosition(start + written);
  return written;
}

TDecompressor::TDecompressor() : decompressor_(libdeflate_alloc_decompressor()) {
  if (!decompressor_) throw std::bad_alloc();
}

TDecompressor::~TDecompressor() { libdeflate_free_decompressor(decompressor_); }

int64_t TDecompressor::Decompress(const uint8_t* Data, int64_t Size, TMemoryStream& Dest, int64_t SizeHint,
                                  int64_t& Consumed) {
  Consumed = 0;
  if (Size <= 0) return 0;
  // The fast path writes whole buffers, so it only serves appends at Dest's end.
  const int64_t start = Dest.Position();
  if (start == Dest.Size()) {
    // Deflate expands at most about 1032 to 1; beyond that only zlib decides.
    const int64_t limit = Size * 1032 + kMinWindow;
    int64_t room = SizeHint > 0 && SizeHint <= limit ? SizeHint : std::min(limit, Size * 4);
    for (;;) {
      Dest.SetSizeForOverwrite(start + room);
      size_t in = 0, out = 0;
      const libdeflate_result rc = libdeflate_zlib_decompress_ex(
          decompressor_, Data, static_cast<size_t>(Size), Dest.Memory() + start, static_cast<size_t>(room), &in, &out);
      if (rc == LIBDEFLATE_SUCCESS) {
        Dest.SetSize(start + static_cast<int64_t>(out));
        Dest.SetPosition(start + static_cast<int64_t>(out));
        Consumed = static_cast<int64_t>(in);
        return static_cast<int64_t>(out);
      }
      if (rc != LIBDEFLATE_INSUFFICIENT_SPACE || room >= limit) break;
      room = std::min(limit, room * 2);
    }
    Dest.SetSize(start);
  }
  return InflateWithZlib(Data, Size, Dest, Consumed);
}

int64_t DecompressStream(TMemoryStream& Source, TMemoryStream& Dest) {
  const int64_t available = Source.Remaining();
  if (available == 0) return 0;
  int64_t consumed = 0;
  const int64_t start = Source.Position();
  struct Advance {  // Source moves past what the stream took, also on an error
    TMemoryStream& source;
    const int64_t& consumed;
    int64_t start;
    ~Advance() { source.SetPosition(start + consumed); }
  } advance{Source, consumed, start};
  return TDecompressor().Decompress(Source.Memory() + start, available, Dest, 0, consumed);
}

int64_t CompressStream(TMemoryStream& Source, TMemoryStream& Dest) {
  const int64_t written = TCompressor().Compress(Source.Memory(), Source.Size(), Dest);
  Source.SetPosition(Source.Size());
  return written;
}

}  // namespace korvath
