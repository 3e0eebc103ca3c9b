// The text decoders: strict UTF-8 and text files in any of their encodings.
// Lines that load are saved and loaded again unchanged.
#include <algorithm>
#include <string>
#include <vector>

#include "FuzzUtil.h"
#include "util/Text.h"
#include "util/TextList.h"

using namespace korvath;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  fuzz::Succeeds([&] { DecodeUtf8(Data, Size); });
  TTextList list;
  if (!fuzz::Succeeds([&] { list.LoadFromBytes(Data, Size); })) return 0;
  // Any count of lines asked for gives the first lines of the whole list.
  const size_t maxLines = Size > 0 ? Data[Size - 1] % 8 : 0;
  TTextList some;
  some.LoadFromBytes(Data, Size, maxLines);
  const size_t kept = std::min(maxLines, list.Lines().size());
  fuzz::Require(some.Lines() == std::vector<std::string>(list.Lines().begin(), list.Lines().begin() + kept),
                "the first lines alone load as in the whole list");
  const TByteBuffer saved = list.SaveToBytes();
  TTextList again;
  again.LoadFromBytes(saved.data(), saved.size());
  fuzz::Require(again.Lines() == list.Lines(), "saved lines load back the same");
  return 0;
}
