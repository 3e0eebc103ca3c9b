// The entry table reader over an arbitrary archive: header, then the table.
#include "FuzzUtil.h"
#include "util/StreamHelper.h"

using namespace korvath;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 8) return 0;
  TMemoryStream archive(fuzz::Bytes(Data, Data + Size));
  archive.SetPosition(8);
  const auto count = static_cast<int16_t>(le16dec(Data + 6));
  std::vector<TZFiles> table;
  if (fuzz::Succeeds([&] { table = ReadEntryTable(archive, count); }))
    fuzz::Require(archive.Position() == 8 + 80 * static_cast<int64_t>(table.size()),
                  "the table reader stops after the last record");
  return 0;
}
