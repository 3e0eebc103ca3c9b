#include "ops/OpenArchive.h"

#include "ops/EntryPatterns.h"
#include "util/Error.h"

namespace korvath {

namespace {

// No entry matched any pattern: nothing would be written, which must not pass
// as success.
std::string NoMatchMessage(const std::string& path, const std::vector<std::string>& patterns) {
  std::string quoted;
  for (size_t k = 0; k < patterns.size(); ++k)
    quoted += (k == 0 ? "" : k + 1 == patterns.size() ? " or " : ", ") + ("\"" + patterns[k] + "\"");
  return "No entry of \"" + path + "\" matches " + quoted + "; -l <File.arc> lists the entries";
}

}  // namespace

std::optional<OpenedArchive> OpenArchive(const std::string& path, const std::string& announcement,
                                         Console& console, const std::vector<std::string>& patterns) {
  OpenedArchive archive;
  archive.file = platform::MapFile(path);
  archive.id = platform::FileIdOf(path);
  archive.bytes = archive.file->Bytes();
  console.WriteLine(announcement);
  console.WriteLine("");

  std::optional<int32_t> count;
  try {
    count = ReadArcHeader(archive.bytes);
  } catch (const Error&) {
    // The file ends before the magic, the version or the count.
    throw Error("\"" + path + "\" is not an ARC archive: it holds " + std::to_string(archive.bytes.size()) +
                (archive.bytes.size() == 1 ? " byte" : " bytes") + ", fewer than the " +
                std::to_string(kArcHeaderSize) + " of the header");
  }
  if (!count) {
    console.WriteLine("This is not a valid ARC file. Aborting...");
    console.WriteLine("\"" + path + "\" " + ArcRefusalReason(archive.bytes) + ".");
    return std::nullopt;
  }
  if (patterns.empty() || *count < 0) {
    console.WriteLine("File Count: " + std::to_string(*count));
    console.WriteLine("");
    archive.table = ReadEntryTable(archive.bytes, *count);
    return archive;
  }
  std::vector<ArcEntry> table = ReadEntryTable(archive.bytes, *count);
  const ChosenEntries chosen = ChooseEntries(archive.bytes, table, patterns);
  console.WriteLine("File Count: " + std::to_string(chosen.entries.size()) + " of " + std::to_string(*count));
  console.WriteLine("");
  if (chosen.entries.empty()) throw Error(NoMatchMessage(path, patterns));
  for (const std::string& pattern : chosen.unmatched)
    console.WriteError("Warning: No entry matches the pattern \"" + pattern + "\"");
  for (const size_t i : chosen.entries) archive.table.push_back(std::move(table[i]));
  return archive;
}

}  // namespace korvath
