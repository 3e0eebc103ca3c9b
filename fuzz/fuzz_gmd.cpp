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
    ByteBuffer made;
    if (!fuzz::Succeeds([&] { made = GmdFromText(gmd, parts[1], "x.txt"); })) return 0;
    // A limit refuses the GMDs of its size and more, and no other: what the
    // text is counted to come to before it is decoded is never more than the
    // GMD it makes.
    fuzz::Require(!fuzz::Succeeds([&] { GmdFromText(gmd, parts[1], "x.txt", made.size()); }),
                  "a GMD of the limit's size is refused");
    ByteBuffer below;
    fuzz::Require(fuzz::Succeeds([&] { below = GmdFromText(gmd, parts[1], "x.txt", made.size() + 1); }) && below == made,
                  "a GMD below the limit is made as without it");
    return 0;
  }
  ByteBuffer rebuilt;
  if (exported && fuzz::Succeeds([&] { rebuilt = GmdFromText(gmd, text, "x.txt"); })) {
    fuzz::Require(std::equal(rebuilt.begin(), rebuilt.end(), gmd.begin(), gmd.end()),
                  "the unedited text gives the GMD back byte for byte");
  }
  return 0;
}
