#include "ops/Operations.h"

#include <atomic>
#include <memory>
#include <optional>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <unordered_set>
#include <vector>

#include "formats/EntryKinds.h"
#include "ops/FolderReport.h"
#include "ops/OpenArchive.h"
#include "util/Error.h"
#include "util/Files.h"
#include "util/Paths.h"
#include "util/TempFiles.h"

namespace korvath {

namespace {

// Files written ahead stay open until their turn: at most this many at once,
// whatever the number of workers, which bounds the open files and keeps every
// temporary file within the stop handler's reach.
constexpr size_t kMaxWrittenAhead = 64;

// Closes a file written ahead and counts it out.
struct ReleaseWrittenAhead {
  std::atomic<size_t>* count = nullptr;
  void operator()(platform::FileWriter* file) const {
    delete file;
    --*count;
  }
};

// One entry, inflated and converted by a worker, waiting to be written.
struct ExportedEntry {
  ExportedFile file;
  // The file already written under its temporary name, when its folder was
  // there; it takes its name in table order.
  std::unique_ptr<platform::FileWriter, ReleaseWrittenAhead> written;
  std::vector<std::string> warnings;  // shown in table order by the thread that owns the console
  std::exception_ptr inflateError, convertError;
  // Larger than a worker may hold: inflated in its turn instead.
  bool large = false;
};

// A large entry in its turn: its first piece names the file. Content that is
// converted is inflated whole and converted here, as a worker would; other
// content is left in `content` to be written piece by piece.
void PrepareLarge(LargeEntry& content, const std::string& name, const std::string& base, ExportedEntry& entry,
                  bool& streamed) {
  try {
    const EntryKind& kind = KindOf(content.Head());
    entry.file.suffix = FileSuffix(kind, content.Head());
    if (!kind.exportFile) {
      streamed = true;
      return;
    }
    std::optional<ByteBuffer> whole = content.Whole(kConvertLimit);
    if (!whole) throw Error("Entry \"" + name + "\" inflates to 512 MiB or more, too large to convert");
    entry.inflateError = content.InflateError();
    entry.file = ExportEntry(std::move(*whole), base, [&](std::string_view warning) {
      entry.warnings.emplace_back(warning);
    });
  } catch (...) {
    entry.convertError = std::current_exception();
  }
}

}  // namespace

// Workers inflate and convert the entries and, where the entry's folder was
// made already, write its file under a temporary name; this thread prints,
// makes the folders and gives the files their names (or writes them) in table
// order, as a sequential run would. An inflation that fails still lets the
// entry's file be written from what was inflated; its error comes after,
// unless a later step fails first.
OperationResult ExportArchive(const std::string& archivePath, const std::string& folder, Console& console,
                              unsigned workers, const std::vector<std::string>& patterns) {
  const std::optional<OpenedArchive> archive =
      OpenArchive(archivePath, "Exporting files from " + FilePart(archivePath) + " to " + FilePart(folder) + "...",
                  console, patterns);
  if (!archive) return OperationResult::Refused;

  const std::vector<ArcEntry>& table = archive->table;
  OutputFolders folders(folder);
  // What the workers may write ahead: into the folders this thread has made,
  // and each file only once, by the entry that claims its temporary name.
  std::mutex writeAheadMutex;
  std::unordered_set<std::string> madeFolders;
  std::unordered_map<std::string, size_t> claims;  // a file's key (FileSystemKey) -> the entry that claimed it
  std::atomic<size_t> writtenAhead = 0;            // files written ahead and still open
  // The files written in this run, by key and by identity: the entry that
  // wrote each, and its path.
  std::unordered_map<std::string, std::pair<size_t, std::string>> written;
  std::unordered_map<platform::FileId, std::pair<size_t, std::string>, platform::FileIdHash> writtenIds;
  std::vector<Inflater> inflaters(workers);
  const std::string count = std::to_string(table.size());
  size_t filesWritten = 0;
  RunInOrder<ExportedEntry>(
      table.size(), workers, kInFlightBudget,
      [&](size_t i, unsigned worker) {
        ExportedEntry entry;
        EntryContent content = InflateEntry(inflaters[worker], *archive, i);
        if (content.large) {
          entry.large = true;
          return entry;
        }
        entry.inflateError = content.inflateError;
        const std::string& name = table[i].name;
        try {
          entry.file.suffix = FileSuffix(KindOf(content.bytes), content.bytes);
          CheckEntryFile(name, entry.file.suffix);  // nothing is written for a refused one
          entry.file = ExportEntry(std::move(content.bytes), JoinEntryPath(folder, name),
                                   [&](std::string_view warning) { entry.warnings.emplace_back(warning); });
        } catch (...) {
          entry.convertError = std::current_exception();
          return entry;
        }
        const std::string entryFolder = folders.PathOf(FolderPart(name));
        const std::string target = entryFolder + FilePart(name) + entry.file.suffix;
        std::string key = platform::FileSystemKey(target);
        {
          // Each file written ahead stays open until its turn: their number
          // is bounded, whatever the number of workers.
          std::lock_guard lock(writeAheadMutex);
          if (writtenAhead >= kMaxWrittenAhead || !madeFolders.contains(entryFolder) ||
              !claims.try_emplace(std::move(key), i).second)
            return entry;
          ++writtenAhead;
        }
        // A file that cannot be written ahead is left to the ordered write,
        // which reports the failure in its turn.
        std::unique_ptr<platform::FileWriter, ReleaseWrittenAhead> file(new platform::FileWriter(target),
                                                                        ReleaseWrittenAhead{&writtenAhead});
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
        std::optional<LargeEntry> large;
        bool streamed = false;
        if (entry.large) {
          large.emplace(*archive, i);
          PrepareLarge(*large, name, JoinEntryPath(folder, name), entry, streamed);
        }
        if (!entry.file.suffix.empty()) CheckEntryFile(name, entry.file.suffix);
        const std::string entryFolder = folders.Make(FolderPart(name));
        {
          std::lock_guard lock(writeAheadMutex);
          madeFolders.insert(entryFolder);
        }
        for (const std::string& warning : entry.warnings) console.ShowMessage(warning);
        Rethrow(entry.convertError);
        const std::string target = entryFolder + FilePart(name) + entry.file.suffix;
        const std::string key = platform::FileSystemKey(target);
        const auto collision = [&](const std::pair<size_t, std::string>& earlier) {
          return Error("The entries \"" + table[earlier.first].name + "\" and \"" + name +
                       "\" would both be written to \"" + earlier.second + "\"");
        };
        // No file of this run replaces another: two names that the file
        // system takes for one file stop the export before the second is
        // written, whether they are spelt alike (the same path, or on Windows
        // the same path in another case) or the file system hands over a
        // file written before (a short name, a folder that ignores case).
        if (const auto earlier = written.find(key); earlier != written.end()) throw collision(earlier->second);
        const platform::PathInfo existing = platform::PathInfoOf(target);
        if (existing.kind == platform::PathInfo::Kind::Link) throw Error(LinkError(target));
        if (existing.kind == platform::PathInfo::Kind::File) {
          if (existing.id == archive->id)
            throw Error("The entry \"" + name + "\" would be written to \"" + target + "\", which is the archive \"" +
                        archivePath + "\" being exported; export into another folder");
          // The earlier file must still be there: once another program has
          // replaced it, its number may have gone to a new file.
          if (const auto earlier = writtenIds.find(existing.id);
              earlier != writtenIds.end() && platform::PathInfoOf(earlier->second.second).id == existing.id)
            throw collision(earlier->second);
        }
        written.emplace(key, std::pair(i, target));
        const auto remember = [&](const platform::FileWriter& file) {
          if (const std::optional<platform::FileId> id = file.Id()) writtenIds.emplace(*id, std::pair(i, target));
        };
        if (entry.written) {
          remember(*entry.written);
          entry.written->Commit();
          entry.written.reset();
        } else {
          bool claimedByAnother;
          {
            std::lock_guard lock(writeAheadMutex);
            const auto [claim, claimed] = claims.try_emplace(key, i);
            claimedByAnother = !claimed && claim->second != i;
          }
          // A later entry of the same file holds its temporary name; it will
          // be refused in its turn.
          platform::FileWriter file(target, claimedByAnother ? platform::FileWriter::TempName::Unique
                                                             : platform::FileWriter::TempName::Beside);
          if (streamed) {
            large->ForEachPiece([&](std::span<const uint8_t> piece) { file.Write(piece.data(), piece.size()); });
            entry.inflateError = large->InflateError();
          } else {
            file.Write(entry.file.bytes.data(), entry.file.bytes.size());
          }
          remember(file);
          file.Commit();
        }
        ++filesWritten;
        Rethrow(entry.inflateError);
      },
      [](const ExportedEntry& entry) { return static_cast<int64_t>(entry.file.bytes.size()); });
  console.WriteLine("Wrote " + std::to_string(filesWritten) + (filesWritten == 1 ? " file" : " files") + " into " +
                    ShownFolder(folder));
  console.WriteLine("Done.");
  console.WriteLine("");
  return OperationResult::Done;
}

}  // namespace korvath
