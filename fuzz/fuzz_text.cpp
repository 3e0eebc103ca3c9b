// The text decoders: strict UTF-8 and text files in any of their encodings.
// Lines that load are written to a text file and load from it unchanged.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "FuzzUtil.h"
#include "util/Text.h"
#include "util/TextList.h"

using namespace korvath;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Succeeds([&] { DecodeUtf8({data, size}); });
  TextList list;
  if (!fuzz::Succeeds([&] { list.LoadFromBytes({data, size}); })) return 0;
  // Any count of lines asked for gives the first lines of the whole list.
  const size_t maxLines = size > 0 ? data[size - 1] % 8 : 0;
  TextList some;
  some.LoadFromBytes({data, size}, maxLines);
  fuzz::Require(static_cast<size_t>(some.Count()) == std::min(maxLines, static_cast<size_t>(list.Count())),
                "as many lines as asked for, or all there are");
  for (int32_t i = 0; i < some.Count(); ++i)
    fuzz::Require(some.Get(i) == list.Get(i), "the first lines alone load as in the whole list");
  TextFileWriter file;
  for (int32_t i = 0; i < list.Count(); ++i) {
    file.Write(list.Get(i));
    file.EndLine();
  }
  TextList again;
  again.LoadFromBytes(std::move(file).Finish());
  fuzz::Require(again.Count() == list.Count(), "written lines load back as many");
  for (int32_t i = 0; i < list.Count(); ++i)
    fuzz::Require(again.Get(i) == list.Get(i), "written lines load back the same");
  return 0;
}
