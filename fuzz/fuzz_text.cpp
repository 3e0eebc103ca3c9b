// The text decoders: strict UTF-8 and text files in any of their encodings.
// Lines that load are saved and loaded again unchanged.
#include "FuzzUtil.h"
#include "util/Text.h"
#include "util/TextList.h"

using namespace korvath;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  fuzz::Succeeds([&] { DecodeUtf8(Data, Size); });
  TTextList list;
  if (!fuzz::Succeeds([&] { list.LoadFromBytes(Data, Size); })) return 0;
  const TByteBuffer saved = list.SaveToBytes();
  TTextList again;
  again.LoadFromBytes(saved.data(), saved.size());
  fuzz::Require(again.Lines() == list.Lines(), "saved lines load back the same");
  return 0;
}
