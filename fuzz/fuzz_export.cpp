// A whole export of an arbitrary archive into a scratch folder.
#include "FuzzUtil.h"

using namespace korvath;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string scratch = fuzz::FreshScratch();
  const TOptions options{"-e", scratch + "/in.arc", scratch + "/a/out"};
  fuzz::WriteBytes(options.InputFile, {Data, Size});
  fuzz::TQuietConsole console;
  // Odd-sized inputs run on two workers, even-sized ones on the calling thread.
  const unsigned workers = 1 + Size % 2;
  fuzz::Succeeds([&] { ExportFiles(options, console, workers); });
  fuzz::RequireOnly(scratch, {"in.arc", "a"});
  fuzz::RequireOnly(scratch + "/a", {"out"});
  fuzz::Require(fuzz::ReadBytes(options.InputFile) == fuzz::Bytes(Data, Data + Size), "the archive is only read");
  return 0;
}
