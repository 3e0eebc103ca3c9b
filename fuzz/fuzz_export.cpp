// A whole export of an arbitrary archive into a scratch folder.
#include "FuzzUtil.h"
#include "ops/Operations.h"

using namespace korvath;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string scratch = fuzz::FreshScratch();
  const std::string archive = scratch + "/in.arc", folder = scratch + "/a/out";
  fuzz::WriteBytes(archive, {data, size});
  fuzz::QuietConsole console;
  // Odd-sized inputs run on two workers, even-sized ones on the calling thread.
  const unsigned workers = 1 + size % 2;
  fuzz::Succeeds([&] { ExportArchive(archive, folder, console, workers); });
  fuzz::RequireOnly(scratch, {"in.arc", "a"});
  fuzz::RequireOnly(scratch + "/a", {"out"});
  fuzz::Require(fuzz::ReadBytes(archive) == fuzz::Bytes(data, data + size), "the archive is only read");
  return 0;
}
