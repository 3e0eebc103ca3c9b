// Reading an arbitrary DDS file; headers and pixel data that read are written
// again and read back the same.
#include "FuzzUtil.h"
#include "formats/Dds.h"

using namespace korvath;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DdsFile dds;
  if (!fuzz::Succeeds([&] { dds = ReadDdsFile({data, size}, "x.dds"); })) return 0;

  ByteBuffer saved;
  ByteWriter out(saved);
  WriteDdsHeaders(out, dds.headers);
  out.WriteBytes(dds.pixels);
  const DdsFile again = ReadDdsFile(saved, "y.dds");
  fuzz::Require(again.headers == dds.headers, "the headers read back the same");
  fuzz::Require(std::equal(again.pixels.begin(), again.pixels.end(), dds.pixels.begin(), dds.pixels.end()),
                "the pixel data read back the same");
  return 0;
}
