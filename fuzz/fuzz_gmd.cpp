// GMD export and import: the input's first part is the GMD, an optional second
// part the text file to import; without one the exported text goes back in,
// and the GMD must come back byte for byte. Its description never fails.
#include <algorithm>

#include "FuzzUtil.h"
#include "formats/Gmd.h"

using namespace korvath;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<fuzz::Bytes> parts = fuzz::SplitParts(data, size);
  const fuzz::Bytes& gmd = parts[0];
  DescribeMessages(gmd);
  ByteBuffer text;
  BufferSink sink(text);
  const bool exported = fuzz::Succeeds([&] { GmdToText(gmd, sink); });
  if (parts.size() > 1) {
    fuzz::Succeeds([&] { GmdFromText(gmd, parts[1], "x.txt"); });
    return 0;
  }
  ByteBuffer rebuilt;
  if (exported && fuzz::Succeeds([&] { rebuilt = GmdFromText(gmd, text, "x.txt"); })) {
    fuzz::Require(std::equal(rebuilt.begin(), rebuilt.end(), gmd.begin(), gmd.end()),
                  "the unedited text gives the GMD back byte for byte");
  }
  return 0;
}
