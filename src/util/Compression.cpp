#include "util/Compression.h"

// next_in as a pointer to const bytes.
#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <climits>

#include "util/Error.h"

namespace korvath {

namespace {

constexpr int kLevel = 9;
constexpr int kWindowBits = 15;
constexpr int kMemLevel = 8;

// Output windows grow with the output so far, within these bounds: small
// entries stay cheap, large ones need few rounds.
constexpr int64_t kMinWindow = int64_t{1} << 16;
constexpr int64_t kMaxWindow = int64_t{1} << 26;

// Ends the inflater or deflater on every way out.
struct TInflater {
  z_stream z{};
  ~TInflater() { inflateEnd(&z); }
};
struct TDeflater {
  z_stream z{};
  ~TDeflater() { deflateEnd(&z); }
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
    if (dest_.Size() < end + room) dest_.SetSize(end + room);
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

}  // namespace

int64_t DecompressStream(TMemoryStream& Source, TMemoryStream& Dest) {
  const int64_t available = Source.Remaining();
  if (available == 0) return 0;
  TInflater inflater;
  z_stream& z = inflater.z;
  if (inflateInit2(&z, kWindowBits) != Z_OK) return 0;

  const Bytef* const input = Source.Memory() + Source.Position();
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
  // Input after the end of the stream stays unread.
  Source.SetPosition(Source.Position() + fed - z.avail_in);
  if (rc == Z_NEED_DICT) throw Error("The zlib stream needs a preset dictionary");
  if (rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw Error(zError(rc));
  return written;
}

int64_t CompressStream(TMemoryStream& Source, TMemoryStream& Dest) {
  TDeflater deflater;
  z_stream& z = deflater.z;
  if (deflateInit2(&z, kLevel, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) return 0;

  const int64_t size = Source.Size();
  const Bytef* const input = Source.Memory();
  int64_t fed = 0;
  int64_t written = 0;
  {
    TDestWindow out(Dest, z);
    for (;;) {
      if (z.avail_in == 0 && fed < size) {
        const int64_t piece = std::min<int64_t>(size - fed, UINT_MAX);
        z.next_in = input + fed;
        z.avail_in = static_cast<uInt>(piece);
        fed += piece;
      }
      // deflateBound of the whole source fits the whole stream, so a source
      // below 4 GB takes one window.
      if (z.avail_out == 0) {
        const int64_t rest = std::min<int64_t>(size - fed + z.avail_in, UINT_MAX);
        out.Provide(std::max(kMinWindow, static_cast<int64_t>(deflateBound(&z, static_cast<uLong>(rest)))));
      }
      const int rc = deflate(&z, fed == size ? Z_FINISH : Z_NO_FLUSH);
      if (rc == Z_STREAM_END) break;
      if (rc != Z_OK && rc != Z_BUF_ERROR) throw Error(zError(rc));
    }
    written = out.Written();
  }
  Source.SetPosition(size);
  return written;
}

}  // namespace korvath
