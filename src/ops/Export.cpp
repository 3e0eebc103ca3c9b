#include "ops/Operations.h"

#include <vector>

#include "formats/EntryKinds.h"
#include "ops/OpenArchive.h"
#include "util/Paths.h"

namespace korvath {

namespace {

// One entry, inflated and converted by a worker, waiting to be written.
struct ExportedEntry {
  ExportedFile file;
  std::vector<std::string> warnings;  // shown in table order by the thread that owns the console
  std::exception_ptr inflateError, convertError;
};

}  // namespace

// Workers inflate and convert the entries; this thread prints, makes the
// folders and writes the files in table order, as a sequential run would. An
// inflation that fails still lets the entry's file be written from what was
// inflated; its error comes after, unless a later step fails first.
OperationResult ExportArchive(const std::string& archivePath, const std::string& folder, Console& console,
                              unsigned workers) {
  const std::optional<OpenedArchive> archive = OpenArchive(
      archivePath, "Exporting files from " + FilePart(archivePath) + " to " + FilePart(folder) + "...", console);
  if (!archive) return OperationResult::Refused;

  const std::vector<ArcEntry>& table = archive->table;
  std::vector<Inflater> inflaters(workers);
  const std::string count = std::to_string(table.size());
  RunInOrder<ExportedEntry>(
      table.size(), workers, kInFlightBudget,
      [&](size_t i, unsigned worker) {
        ExportedEntry entry;
        EntryContent content = InflateEntry(inflaters[worker], *archive, i);
        entry.inflateError = content.inflateError;
        try {
          entry.file = ExportEntry(std::move(content.bytes), JoinEntryPath(folder, table[i].name),
                                   [&](std::string_view warning) { entry.warnings.emplace_back(warning); });
        } catch (...) {
          entry.convertError = std::current_exception();
        }
        return entry;
      },
      [&](size_t i, ExportedEntry& entry) {
        const std::string& name = table[i].name;
        console.WriteLine("Exporting " + std::to_string(i + 1) + "|" + count + " = " + name);
        const std::string entryFolder = MakePath(folder, FolderPart(name));
        for (const std::string& warning : entry.warnings) console.ShowMessage(warning);
        Rethrow(entry.convertError);
        platform::SaveFile(entryFolder + FilePart(name) + entry.file.suffix, entry.file.bytes.data(),
                           entry.file.bytes.size());
        Rethrow(entry.inflateError);
      },
      [](const ExportedEntry& entry) { return static_cast<int64_t>(entry.file.bytes.size()); });
  console.WriteLine("Done.");
  console.WriteLine("");
  return OperationResult::Done;
}

}  // namespace korvath
