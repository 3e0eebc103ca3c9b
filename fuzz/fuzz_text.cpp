// The text decoders: strict UTF-8 and text files in any of their encodings.
// Lines that load are saved and loaded again unchanged.
#include "FuzzUtil.h"
#include "util/Text.h"
#include "util/TextList.h"

using namespace korvath;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Succeeds([&] { DecodeUtf8({data, size}); });
  TextList list;
  if (!fuzz::Succeeds([&] { list.LoadFromBytes({data, size}); })) return 0;
  const ByteBuffer saved = list.SaveToBytes();
  TextList again;
  again.LoadFromBytes(saved);
  fuzz::Require(again.SaveToBytes() == saved, "saved lines load back the same");
  return 0;
}
