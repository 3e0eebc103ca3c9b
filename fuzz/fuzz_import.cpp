// A whole import of an arbitrary archive with arbitrary replacement files: the
// input's first part is the archive, which is exported first; every later
// part replaces one of the exported files, in name order.
#include <filesystem>
#include <map>
#include <set>

#include "FuzzUtil.h"
#include "formats/EntryKinds.h"
#include "ops/Operations.h"
#include "util/Paths.h"

using namespace korvath;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<fuzz::Bytes> parts = fuzz::SplitParts(data, size);
  const std::string scratch = fuzz::FreshScratch();
  const std::string archive = scratch + "/in.arc", folder = scratch + "/a/out";
  fuzz::WriteBytes(archive, parts[0]);
  fuzz::QuietConsole console;
  // Odd-sized inputs run on two workers, even-sized ones on the calling
  // thread; every other pair takes each entry in pieces in its turn, as if
  // it were too large for a worker.
  const RunSettings settings{.workers = 1 + static_cast<unsigned>(size % 2),
                             .wholeEntryLimit = size % 4 < 2 ? uint64_t{64} << 20 : 1};
  fuzz::Succeeds([&] { ExportArchive(archive, folder, console, settings); });
  const std::vector<std::string> files = fuzz::ListFiles(folder);
  std::map<std::string, fuzz::Bytes> replaced;
  for (size_t i = 1; i < parts.size() && i <= files.size(); ++i) {
    fuzz::WriteBytes(files[i - 1], parts[i]);
    replaced[files[i - 1]] = parts[i];
  }

  // An export that stopped before making the folder still leaves the import
  // something to rebuild from.
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  OperationResult result = OperationResult::Refused;
  if (fuzz::Succeeds([&] { result = ImportArchive(archive, folder, console, settings); }) &&
      result == OperationResult::Done) {
    // The rebuilt archive holds the same entries. An entry written as it is
    // holds its replacement file, or its old content when its file was left
    // alone; where two entries share one file, neither can be told.
    std::vector<fuzz::Bytes> before, after;
    const auto oldTable = fuzz::ReadArchive(archive, &before);
    const auto newTable = fuzz::ReadArchive(archive + ".NEW", &after);
    fuzz::Require(oldTable.size() == newTable.size(), "the rebuilt archive keeps the entry count");
    // Each entry's file.
    std::vector<std::string> paths(newTable.size());
    std::set<std::string> unique;
    size_t withFiles = 0;
    for (size_t i = 0; i < newTable.size(); ++i) {
      fuzz::Require(oldTable[i].name == newTable[i].name, "names are kept");
      const std::string base = JoinEntryPath(folder, oldTable[i].name);
      const std::string suffix = FileSuffix(KindOf(before[i]), before[i]);
      paths[i] = std::filesystem::path(base + suffix).lexically_normal().string();
      unique.insert(paths[i]);
      ++withFiles;
    }
    std::map<std::string, fuzz::Bytes> edits;
    for (const auto& [file, bytes] : replaced) edits[std::filesystem::path(file).lexically_normal().string()] = bytes;
    for (size_t i = 0; i < paths.size() && unique.size() == withFiles; ++i) {
      if (paths[i].empty() || KindOf(before[i]).exportFile) continue;
      const auto edit = edits.find(paths[i]);
      fuzz::Require(after[i] == (edit != edits.end() ? edit->second : before[i]),
                    "an entry holds its file or its old content");
    }
  }
  fuzz::RequireOnly(scratch, {"in.arc", "in.arc.NEW", "a"});
  fuzz::RequireOnly(scratch + "/a", {"out"});
  fuzz::Require(fuzz::ReadBytes(archive) == parts[0], "the input archive is never changed");
  return 0;
}
