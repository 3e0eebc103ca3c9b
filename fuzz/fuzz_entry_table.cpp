// The archive header and entry table reader over an arbitrary file.
#include "FuzzUtil.h"

using namespace korvath;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  std::optional<int32_t> count;
  // A thrown Error and an empty count both end the run.
  if (!fuzz::Succeeds([&] { count = ReadArcHeader(file); }) || !count) return 0;
  std::vector<ArcEntry> table;
  if (fuzz::Succeeds([&] { table = ReadEntryTable(file, *count); })) {
    fuzz::Require(table.size() == static_cast<size_t>(*count), "one record per entry");
    // The header takes 8 bytes and each record 80, so 2 entries need an input of at least 168.
    fuzz::Require(8 + 80 * table.size() <= size, "every record lies inside the file");
  }
  return 0;
}
