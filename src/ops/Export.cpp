#include "ops/Operations.h"

#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "formats/EntryKinds.h"
#include "ops/OpenArchive.h"
#include "util/Paths.h"

namespace korvath {

namespace {

// One entry, inflated and converted by a worker, waiting to be written.
struct ExportedEntry {
  ExportedFile file;
  // The file already written under its temporary name, when its folder was
  // there; it takes its name in table order.
  std::unique_ptr<platform::FileWriter> written;
  std::vector<std::string> warnings;  // shown in table order by the thread that owns the console
  std::exception_ptr inflateError, convertError;
};

}  // namespace

// Workers inflate and convert the entries and, where the entry's folder was
// made already, write its file under a temporary name; this thread prints,
// makes the folders and gives the files their names (or writes them) in table
// order, as a sequential run would. An inflation that fails still lets the
// entry's file be written from what was inflated; its error comes after,
// unless a later step fails first.
OperationResult ExportArchive(const std::string& archivePath, const std::string& folder, Console& console,
                              unsigned workers) {
  const std::optional<OpenedArchive> archive = OpenArchive(
      archivePath, "Exporting files from " + FilePart(archivePath) + " to " + FilePart(folder) + "...", console);
  if (!archive) return OperationResult::Refused;

  const std::vector<ArcEntry>& table = archive->table;
  OutputFolders folders(folder);
  std::mutex madeMutex;
  std::unordered_set<std::string> made;  // the folders this thread made, where workers may write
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
          return entry;
        }
        const std::string& name = table[i].name;
        const std::string entryFolder = folders.PathOf(FolderPart(name));
        {
          std::lock_guard lock(madeMutex);
          if (!made.contains(entryFolder)) return entry;
        }
        // A file that cannot be written ahead is left to the ordered write,
        // which reports the failure in its turn.
        auto file = std::make_unique<platform::FileWriter>(entryFolder + FilePart(name) + entry.file.suffix);
        file->Write(entry.file.bytes.data(), entry.file.bytes.size());
        if (!file->Failed()) {
          entry.written = std::move(file);
          entry.file.bytes = ByteBuffer();
        }
        return entry;
      },
      [&](size_t i, ExportedEntry& entry) {
        const std::string& name = table[i].name;
        console.WriteLine("Exporting " + std::to_string(i + 1) + "|" + count + " = " + name);
        const std::string entryFolder = folders.Make(FolderPart(name));
        {
          std::lock_guard lock(madeMutex);
          made.insert(entryFolder);
        }
        for (const std::string& warning : entry.warnings) console.ShowMessage(warning);
        Rethrow(entry.convertError);
        if (entry.written) {
          entry.written->Commit();
        } else {
          platform::SaveFile(entryFolder + FilePart(name) + entry.file.suffix, entry.file.bytes.data(),
                             entry.file.bytes.size());
        }
        Rethrow(entry.inflateError);
      },
      [](const ExportedEntry& entry) { return static_cast<int64_t>(entry.file.bytes.size()); });
  console.WriteLine("Done.");
  console.WriteLine("");
  return OperationResult::Done;
}

}  // namespace korvath
