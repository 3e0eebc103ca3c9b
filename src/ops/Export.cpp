#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "formats/EntryKinds.h"
#include "ops/EntryContent.h"
#include "ops/FolderReport.h"
#include "ops/OpenArchive.h"
#include "ops/Operations.h"
#include "util/Error.h"
#include "util/Files.h"
#include "util/Paths.h"
#include "util/TempFiles.h"
#include "util/Text.h"

namespace korvath {

namespace {

// Files that workers write ahead of their turn: only into folders that the
// ordered thread has made, each file by the one entry that claims its
// temporary name, and at most `limit` of them open at once.
class WriteAhead {
 public:
  explicit WriteAhead(size_t limit) : limit_(limit) {}

  // Closes a file written ahead and counts it out.
  struct Release {
    WriteAhead* owner = nullptr;
    void operator()(platform::FileWriter* file) const {
      delete file;
      --owner->open_;
    }
  };
  using File = std::unique_ptr<platform::FileWriter, Release>;

  // The ordered thread made (or found) this folder.
  void FolderMade(const std::string& folder) {
    std::lock_guard lock(mutex_);
    madeFolders_.insert(folder);
  }
  // A worker's file for entry i, when it may write it now; nothing when its
  // folder is not made yet, another entry claimed the file or too many are open.
  File TryOpen(size_t i, const std::string& folder, const std::string& target) {
    std::string key = platform::FileSystemKey(target);
    {
      std::lock_guard lock(mutex_);
      if (open_ >= limit_ || !madeFolders_.contains(folder) || !claims_.try_emplace(std::move(key), i).second)
        return nullptr;
      ++open_;
    }
    return File(new platform::FileWriter(target), Release{this});
  }
  // In entry i's turn: whether a later entry holds the temporary name of the
  // file (it will be refused in its turn), claiming it for i otherwise.
  bool ClaimedByAnother(size_t i, const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto [claim, claimed] = claims_.try_emplace(key, i);
    return !claimed && claim->second != i;
  }

 private:
  const size_t limit_;
  std::mutex mutex_;
  std::unordered_set<std::string> madeFolders_;
  std::unordered_map<std::string, size_t> claims_;  // a file's key (FileSystemKey) -> the entry that claimed it
  std::atomic<size_t> open_ = 0;
};

// The files this run has written, so that none replaces another or the
// archive: two names that the file system takes for one file stop the export
// before the second is written, whether they are spelt alike (the same path,
// or on Windows the same path in another case) or the file system hands over
// a file written before (a short name, a folder that ignores case).
class WrittenFiles {
 public:
  WrittenFiles(const OpenedArchive& archive, const std::string& archivePath)
      : archive_(archive), archivePath_(archivePath) {}

  // Before entry i's file takes the name target.
  void Check(size_t i, const std::string& target, const std::string& key) const {
    if (const auto earlier = byKey_.find(key); earlier != byKey_.end()) throw Collision(earlier->second, i);
    const platform::PathInfo existing = platform::PathInfoOf(target);
    if (existing.kind == platform::PathInfo::Kind::Link) throw Error(LinkError(target));
    if (existing.kind != platform::PathInfo::Kind::File) return;
    if (existing.id == archive_.id)
      throw Error("The entry \"" + archive_.table[i].name + "\" would be written to \"" + target +
                  "\", which is the archive \"" + archivePath_ + "\" being exported; export into another folder");
    // The earlier file must still be there: once another program has
    // replaced it, its number may have gone to a new file.
    if (const auto earlier = byId_.find(existing.id);
        earlier != byId_.end() && platform::PathInfoOf(earlier->second.path).id == existing.id)
      throw Collision(earlier->second, i);
  }
  void Remember(size_t i, const std::string& target, std::string key, const platform::FileWriter& file) {
    byKey_.emplace(std::move(key), Written{i, target});
    if (const std::optional<platform::FileId> id = file.Id()) byId_.emplace(*id, Written{i, target});
  }
  size_t Count() const { return byKey_.size(); }

 private:
  struct Written {
    size_t entry;
    std::string path;
  };
  Error Collision(const Written& earlier, size_t i) const {
    return Error("The entries \"" + archive_.table[earlier.entry].name + "\" and \"" + archive_.table[i].name +
                 "\" would both be written to \"" + earlier.path + "\"");
  }

  const OpenedArchive& archive_;
  const std::string& archivePath_;
  std::unordered_map<std::string, Written> byKey_;
  std::unordered_map<platform::FileId, Written, platform::FileIdHash> byId_;
};

// One entry on its way to its file, from a worker to its turn.
struct ExportedEntry {
  std::optional<EntryContent> content;  // nothing: too large for a worker, taken in pieces in its turn
  std::string suffix;                   // of the entry's file, after its base path
  std::optional<ByteBuffer> converted;  // the file's bytes, when a worker converted the content
  WriteAhead::File written;             // the file written ahead under its temporary name
  std::vector<std::string> warnings;    // shown in table order by the thread that owns the console
  EntryError error;
  int64_t storedWeight = 0;             // OpenedArchive::StoredWeight

  // What the entry holds while it waits for its turn.
  int64_t HeldBytes() const {
    const size_t held = written ? 0 : converted ? converted->size() : content ? content->Head().size() : 0;
    return storedWeight + static_cast<int64_t>(held);
  }
};

// The export of one archive: workers prepare the entries (Prepare), this
// thread writes them in table order (Write).
class ArchiveExport {
 public:
  ArchiveExport(const OpenedArchive& archive, const std::string& archivePath, const std::string& folder,
                Console& console, const RunSettings& settings)
      : archive_(archive),
        folder_(folder),
        console_(console),
        settings_(settings),
        folders_(folder),
        writeAhead_(settings.maxWrittenAhead),
        written_(archive, archivePath),
        inflaters_(settings.workers),
        gathering_(settings.workers),
        count_(std::to_string(archive.table.size())) {}

  // A worker's part: inflates the entry and, where its folder was made
  // already, writes its file under a temporary name, converted on the way
  // where its kind asks for it; otherwise converts it for its turn. An entry
  // too large for a worker is left to its turn.
  ExportedEntry Prepare(size_t i, unsigned worker) {
    ExportedEntry entry;
    entry.storedWeight = archive_.StoredWeight(i);
    entry.content.emplace(inflaters_[worker], archive_, i, settings_.WorkerLimit());
    if (entry.content->TooLarge()) {
      entry.content.reset();
      return entry;
    }
    try {
      Name(i, entry);  // nothing is written for a refused one
      if (WriteAhead::File file = TryWriteAhead(i, entry)) {
        GatheringSink gathered(*file, gathering_[worker]);
        WriteFile(i, entry, gathered);
        gathered.Flush();
        if (!file->Failed()) {
          entry.written = std::move(file);
          entry.content->Release();
          return entry;
        }
        // The content may be spent: the entry is taken again in its turn,
        // which reports the failure.
        entry.content.reset();
        entry.warnings.clear();
        return entry;
      }
      if (KindOf(entry.content->Head()).exportFile) {
        // About the content's size: a DDS is its texture's pixels and headers.
        ByteBuffer converted;
        converted.reserve(static_cast<size_t>(entry.content->Size()) + 4096);
        BufferSink sink(converted);
        WriteFile(i, entry, sink);
        entry.converted = std::move(converted);
      }
    } catch (...) {
      entry.error.Fail(std::current_exception());
    }
    return entry;
  }

  // In the entry's turn: prints its line, makes its folder and gives its
  // file its name, or writes it.
  void Write(size_t i, ExportedEntry& entry) {
    const std::string& name = archive_.table[i].name;
    console_.WriteLine("Exporting " + std::to_string(i + 1) + "|" + count_ + " = " + name);
    if (!entry.content && !entry.error.Failed()) {
      entry.content.emplace(archive_, i);
      Name(i, entry);
    }
    // A name that would leave its place stops the run before any folder of
    // it is made: when the worker failed, that may have been the cause.
    if (entry.error.Failed() && !entry.suffix.empty()) CheckEntryFile(name, entry.suffix);
    const std::string entryFolder = folders_.Make(FolderPart(name));
    writeAhead_.FolderMade(entryFolder);
    ShowWarnings(entry);
    entry.error.RaiseFailure();
    const std::string target = entryFolder + FilePart(name) + entry.suffix;
    std::string key = platform::FileSystemKey(target);
    written_.Check(i, target, key);
    if (entry.written) {
      written_.Remember(i, target, std::move(key), *entry.written);
      entry.written->Commit();
      entry.written.reset();
    } else {
      platform::FileWriter file(target, writeAhead_.ClaimedByAnother(i, key) ? platform::FileWriter::TempName::Unique
                                                                              : platform::FileWriter::TempName::Beside);
      GatheringSink gathered(file);
      WriteFile(i, entry, gathered);
      gathered.Flush();
      ShowWarnings(entry);
      written_.Remember(i, target, std::move(key), file);
      file.Commit();
    }
    entry.error.Damage(*entry.content);
    entry.error.Raise();
  }

  size_t FilesWritten() const { return written_.Count(); }

 private:
  // The suffix of the entry's file, from its content's first bytes; fails for
  // a name that would leave its place.
  void Name(size_t i, ExportedEntry& entry) const {
    const std::span<const uint8_t> head = entry.content->Head();
    entry.suffix = FileSuffix(KindOf(head), head);
    CheckEntryFile(archive_.table[i].name, entry.suffix);
  }
  // The entry's file, opened by a worker when it may be written ahead.
  WriteAhead::File TryWriteAhead(size_t i, const ExportedEntry& entry) {
    const std::string& name = archive_.table[i].name;
    const std::string entryFolder = folders_.PathOf(FolderPart(name));
    return writeAhead_.TryOpen(i, entryFolder, entryFolder + FilePart(name) + entry.suffix);
  }
  // Writes the entry's file to out: the bytes a worker converted, else the
  // content, converted on the way where its kind asks for it, or as it is.
  void WriteFile(size_t i, ExportedEntry& entry, ByteSink& out) const {
    if (entry.converted) {
      out.Write(*entry.converted);
      return;
    }
    const EntryKind& kind = KindOf(entry.content->Head());
    if (!kind.exportFile) {
      entry.content->ForEachPiece([&](std::span<const uint8_t> piece) { out.Write(piece); });
      return;
    }
    const std::string& name = archive_.table[i].name;
    const std::optional<ByteBuffer> whole = entry.content->TakeWhole(settings_.convertLimit);
    if (!whole)
      throw Error("Entry \"" + name + "\" inflates to " + SizeText(settings_.convertLimit) +
                  " or more, too large to convert");
    kind.exportFile(*whole, out, JoinEntryPath(folder_, name) + entry.suffix,
                    [&](std::string_view warning) { entry.warnings.emplace_back(warning); });
  }
  void ShowWarnings(ExportedEntry& entry) {
    for (const std::string& warning : entry.warnings) console_.ShowMessage(warning);
    entry.warnings.clear();
  }

  const OpenedArchive& archive_;
  const std::string& folder_;
  Console& console_;
  const RunSettings& settings_;
  OutputFolders folders_;
  WriteAhead writeAhead_;
  WrittenFiles written_;
  std::vector<Inflater> inflaters_;
  std::vector<ByteBuffer> gathering_;  // each worker's, for the files it writes ahead
  const std::string count_;
};

}  // namespace

// Workers inflate and convert the entries and, where the entry's folder was
// made already, write its file under a temporary name; this thread prints,
// makes the folders and gives the files their names (or writes them) in table
// order, as a sequential run would. An entry too large for a worker is
// inflated in its turn, piece by piece, and written as it comes. An inflation
// that fails still lets the entry's file be written from what was inflated;
// its error comes after, unless a later step fails first.
OperationResult ExportArchive(const std::string& archivePath, const std::string& folder, Console& console,
                              const RunSettings& settings, const ExportOptions& options) {
  const std::optional<OpenedArchive> archive =
      OpenArchive(archivePath, "Exporting files from " + FilePart(archivePath) + " to " + FilePart(folder) + "...",
                  console, options.patterns);
  if (!archive) return OperationResult::Refused;

  ArchiveExport run(*archive, archivePath, folder, console, settings);
  ReleaseBehind done(*archive);
  RunInOrder<ExportedEntry>(
      archive->table.size(), settings.workers, settings.WaitingBudget(),
      [&](size_t i, unsigned worker) { return run.Prepare(i, worker); },
      [&](size_t i, ExportedEntry& entry) {
        run.Write(i, entry);
        done.Done(i);
      },
      [](const ExportedEntry& entry) { return entry.HeldBytes(); });
  const size_t files = run.FilesWritten();
  console.WriteLine("Wrote " + std::to_string(files) + (files == 1 ? " file" : " files") + " into " +
                    ShownFolder(folder));
  console.WriteLine("Done.");
  console.WriteLine("");
  return OperationResult::Done;
}

}  // namespace korvath
