// A whole import of an arbitrary archive with arbitrary replacement files: the
// input's first part is the archive, which is exported first; every later
// part replaces one of the exported files, in name order.
#include "FuzzUtil.h"

using namespace korvath;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::vector<fuzz::Bytes> parts = fuzz::SplitParts(Data, Size);
  const std::string scratch = fuzz::FreshScratch();
  const TOptions options{"-i", scratch + "/in.arc", scratch + "/a/out"};
  fuzz::WriteBytes(options.InputFile, parts[0]);
  fuzz::TQuietConsole console;
  // Odd-sized inputs run on two workers, even-sized ones on the calling thread.
  const unsigned workers = 1 + Size % 2;
  fuzz::Succeeds([&] { ExportFiles(options, console, workers); });
  const std::vector<std::string> files = fuzz::ListFiles(options.OutputFolder);
  for (size_t i = 1; i < parts.size() && i <= files.size(); ++i) fuzz::WriteBytes(files[i - 1], parts[i]);

  bool imported = false;
  fuzz::Succeeds([&] { imported = ImportFiles(options, console, workers); });
  if (imported) {
    // The rebuilt archive holds the same entries, each a sound zlib stream.
    std::vector<fuzz::Bytes> contents;
    const auto before = fuzz::ReadArchive(options.InputFile, nullptr);
    const auto after = fuzz::ReadArchive(options.InputFile + ".NEW", &contents);
    fuzz::Require(before.size() == after.size(), "the rebuilt archive keeps the entry count");
    for (size_t i = 0; i < after.size(); ++i) fuzz::Require(before[i].Name == after[i].Name, "names are kept");
  }
  fuzz::RequireOnly(scratch, {"in.arc", "in.arc.NEW", "a"});
  fuzz::RequireOnly(scratch + "/a", {"out"});
  fuzz::Require(fuzz::ReadBytes(options.InputFile) == parts[0], "the input archive is never changed");
  return 0;
}
