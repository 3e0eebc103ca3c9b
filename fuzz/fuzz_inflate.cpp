// Inflating an arbitrary zlib stream gives what zlib's own inflater gives: the
// same content, the same length taken, and a failure exactly where zlib finds
// damaged data. The first two bytes are the size hint.
#include <zlib.h>

#include "FuzzUtil.h"
#include "util/Compression.h"

using namespace korvath;

namespace {

// zlib's inflate over the whole input; false on damaged data.
bool Reference(const uint8_t* data, size_t size, fuzz::Bytes& out, size_t& consumed) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  int rc;
  do {
    uint8_t chunk[4096];
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
  } while (rc == Z_OK);
  consumed = size - z.avail_in;
  inflateEnd(&z);
  return rc == Z_STREAM_END || rc == Z_BUF_ERROR;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int64_t hint = data[0] | data[1] << 8;
  fuzz::Bytes expected;
  size_t expectedConsumed = 0;
  const bool sound = Reference(data + 2, size - 2, expected, expectedConsumed);

  ByteBuffer content;
  size_t consumed = 0;
  const bool inflated =
      fuzz::Succeeds([&] { consumed = Inflater().Inflate({data + 2, size - 2}, content, static_cast<size_t>(hint)).consumed; });
  fuzz::Require(inflated == sound, "fails exactly on damaged data");
  if (sound) {
    fuzz::Require(std::equal(content.begin(), content.end(), expected.begin(), expected.end()), "the content is zlib's");
    fuzz::Require(consumed == expectedConsumed, "the stream takes what zlib takes");
  }
  return 0;
}
