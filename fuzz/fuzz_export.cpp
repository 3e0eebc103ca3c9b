// A whole export of an arbitrary archive into a scratch folder, again into
// the same folder, which finds every file as it wrote it and changes
// nothing, and the archive's list, which describes every entry from its
// header.
#include <string>
#include <utility>
#include <vector>

#include "FuzzUtil.h"
#include "ops/Operations.h"

using namespace korvath;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string scratch = fuzz::FreshScratch();
  const std::string archive = scratch + "/in.arc", folder = scratch + "/a/out";
  fuzz::WriteBytes(archive, {data, size});
  fuzz::QuietConsole console;
  // Odd-sized inputs run on two workers, even-sized ones on the calling
  // thread; every other pair takes each entry in pieces in its turn, as if
  // it were too large for a worker.
  const RunSettings settings{.workers = 1 + static_cast<unsigned>(size % 2),
                             .wholeEntryLimit = size % 4 < 2 ? uint64_t{64} << 20 : 1};
  fuzz::Succeeds([&] { ExportArchive(archive, folder, console, settings); });
  const auto snapshot = [&] {
    std::vector<std::pair<std::string, fuzz::Bytes>> files;
    for (const std::string& file : fuzz::ListFiles(folder)) files.emplace_back(file, fuzz::ReadBytes(file));
    return files;
  };
  const auto first = snapshot();
  fuzz::Succeeds([&] { ExportArchive(archive, folder, console, settings); });
  fuzz::Require(snapshot() == first, "a second export into the same folder changes nothing");
  fuzz::Succeeds([&] { ListArchive(archive, console, settings); });
  fuzz::RequireOnly(scratch, {"in.arc", "a"});
  fuzz::RequireOnly(scratch + "/a", {"out"});
  fuzz::Require(fuzz::ReadBytes(archive) == fuzz::Bytes(data, data + size), "the archive is only read");
  return 0;
}
