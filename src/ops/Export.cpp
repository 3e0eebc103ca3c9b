#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "formats/EntryKinds.h"
#include "ops/EntryContent.h"
#include "ops/FolderReport.h"
#include "ops/OpenArchive.h"
#include "ops/Operations.h"
#include "util/Error.h"
#include "util/FileComparison.h"
#include "util/Files.h"
#include "util/Paths.h"
#include "util/Process.h"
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

  // The ordered thread made (or found) the entries' folder `part`.
  void FolderMade(const std::string& part) {
    std::lock_guard lock(mutex_);
    madeFolders_.insert(part);
  }
  // A worker's file for entry i, `name` in the folder `part`, when it may
  // write it now; nothing when its folder is not made yet, another entry
  // claimed the file, too many are open or it cannot be made.
  File TryOpen(size_t i, const std::string& part, const platform::HeldFolder& folder, const std::string& name) {
    std::string key = platform::FileSystemKey(folder->Path() + name);
    {
      std::lock_guard lock(mutex_);
      if (open_ >= limit_ || !madeFolders_.contains(part) || !claims_.try_emplace(std::move(key), i).second)
        return nullptr;
      ++open_;
    }
    File file(nullptr, Release{this});
    try {
      file.reset(new platform::FileWriter(folder, name));
    } catch (...) {
      --open_;
      throw;
    }
    // A file that could not be made (too many open, another run's) is
    // written in its turn instead, which reports why if it fails again.
    if (file->Failed()) return nullptr;
    return file;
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
  explicit WrittenFiles(const OpenedArchive& archive) : archive_(archive) {}

  // Before entry i's file takes the name target, `name` in the folder: what
  // is there now.
  platform::PathInfo Check(size_t i, const platform::Folder& folder, const std::string& name,
                           const std::string& target, const std::string& key) const {
    if (const auto earlier = byKey_.find(key); earlier != byKey_.end()) throw Collision(earlier->second, i);
    const platform::PathInfo existing = folder.InfoOf(name);
    if (existing.kind == platform::PathInfo::Kind::Link) throw Error(LinkError(target));
    if (existing.kind != platform::PathInfo::Kind::File) return existing;
    if (existing.id == archive_.file->Id())
      throw Error("The entry \"" + archive_.table[i].name + "\" would be written to \"" + target +
                  "\", which is the archive \"" + archive_.Path() + "\" being exported; export into another folder");
    // The earlier file must still be there: once another program has
    // replaced it, its number may have gone to a new file.
    if (const auto earlier = byId_.find(existing.id);
        earlier != byId_.end() && platform::PathInfoOf(earlier->second.path).id == existing.id)
      throw Collision(earlier->second, i);
    return existing;
  }
  // Entry i's file, written or found as the export writes it or kept.
  void Remember(size_t i, const std::string& target, std::string key, std::optional<platform::FileId> id) {
    byKey_.emplace(std::move(key), Written{i, target});
    if (id) byId_.emplace(*id, Written{i, target});
  }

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
  std::unordered_map<std::string, Written> byKey_;
  std::unordered_map<platform::FileId, Written, platform::FileIdHash> byId_;
};

// A conversion that failed on the entry's content: the entry's own problem,
// which leaves it out and lets the export go on.
struct ContentProblem {
  std::string what;
};

// What a worker made of an entry, for its turn: exactly one of these.
// Taken in its turn: too large for a worker, so its content is inflated in
// pieces as it is written.
struct TakenInTurn {};
// Its content, held whole, and the file's bytes where a worker converted it.
struct HeldContent {
  EntryContent content;
  std::optional<ByteBuffer> converted;
};
// A file was at the entry's place and was compared with what the export
// writes: whether it holds exactly that.
struct ComparedFile {
  bool same = false;
};
// Its file, written under a temporary name; a failed write is kept in the
// writer and reported when the file is given its name.
struct WrittenAhead {
  WriteAhead::File file;
};
// Damaged, or its conversion cannot read it: left out, with this reason.
struct NotExported {
  std::string why;
};
// A failure that stops the run in the entry's turn.
struct Failed {
  std::exception_ptr error;
};
using PreparedEntry = std::variant<TakenInTurn, HeldContent, ComparedFile, WrittenAhead, NotExported, Failed>;

// One entry on its way to its file, from a worker to its turn.
struct ExportedEntry {
  PreparedEntry state;
  std::string suffix;                 // of the entry's file, after its base path
  std::vector<std::string> warnings;  // shown in table order by the thread that owns the console
  std::vector<std::string> notes;     // warning lines on standard error, before those

  // What the entry holds while it waits for its turn.
  int64_t HeldBytes() const {
    const auto* held = std::get_if<HeldContent>(&state);
    if (!held) return 0;
    return static_cast<int64_t>(held->converted ? held->converted->size() : held->content.Size());
  }
};

// The export of one archive: workers prepare the entries (Prepare), this
// thread writes them in table order (Write). A file that is at an entry's
// place before the run and differs from what the export writes is the
// user's edit: it is kept unless the options say to overwrite, and a file
// that holds what the export writes is left as it is.
class ArchiveExport {
 public:
  ArchiveExport(const OpenedArchive& archive, const std::string& folder, Console& console,
                const RunSettings& settings, const ExportOptions& options)
      : archive_(archive),
        folder_(folder),
        console_(console),
        settings_(settings),
        overwrite_(options.overwrite),
        pictures_(options.pictures),
        folders_(folder),
        writeAhead_(WrittenAheadLimit(settings)),
        written_(archive),
        inflaters_(settings.workers),
        stored_(settings.workers),
        gathering_(settings.workers),
        count_(std::to_string(archive.table.size())) {}

  // A worker's part: inflates the entry; compares it with the file found at
  // its place, or, where its folder was made already, writes its file under
  // a temporary name, converted on the way where its kind asks for it, or
  // else converts it for its turn. An entry too large for a worker is left
  // to its turn; a damaged one is left out.
  ExportedEntry Prepare(size_t i, unsigned worker) {
    ExportedEntry entry;
    try {
      entry.state = PrepareState(i, worker, entry);
    } catch (const ContentProblem& problem) {
      entry.state = NotExported{problem.what};
    } catch (...) {
      entry.state = Failed{std::current_exception()};
    }
    return entry;
  }

  // In the entry's turn: prints its line, makes its folder and gives its
  // file its name, or writes it; or leaves the entry out with an error line.
  void Write(size_t i, ExportedEntry& entry) {
    if (console_.StopRequested()) throw Error(kStoppedText);
    const std::string& name = archive_.table[i].name;
    console_.WriteLine("Exporting " + std::to_string(i + 1) + "|" + count_ + " = " + name);
    console_.EntryStarted(i + 1, name);
    if (const auto* failed = std::get_if<Failed>(&entry.state)) std::rethrow_exception(failed->error);
    if (std::holds_alternative<TakenInTurn>(entry.state)) {
      EntryContent content(archive_, i);
      Name(i, content, entry);
      entry.state = HeldContent{std::move(content), std::nullopt};
    }
    if (const auto* leftOut = std::get_if<NotExported>(&entry.state)) return LeaveOut(i, entry, leftOut->why);

    // The run holds its folder from its first file on: a second export into
    // it would replace this one's files while it goes on.
    if (!holdsFolder_ && !(holdsFolder_ = folders_.HoldBase()))
      throw Error("Another run of the program is writing into the folder \"" + ShownFolder(folder_) +
                  "\"; wait until it has finished, then try again");
    const std::string part = FolderPart(name), file = FilePart(name) + entry.suffix;
    const platform::HeldFolder folder = folders_.Make(part);
    writeAhead_.FolderMade(part);
    const std::string target = folder->Path() + file;
    std::string key = platform::FileSystemKey(target);
    const platform::PathInfo found = written_.Check(i, *folder, file, target, key);
    if (!overwrite_ && found.kind == platform::PathInfo::Kind::File)
      return KeepFound(i, entry, *folder, file, std::move(key), found);
    if (auto* ahead = std::get_if<WrittenAhead>(&entry.state)) {
      ShowWarnings(entry);
      written_.Remember(i, target, std::move(key), ahead->file->Id());
      ahead->file->Commit();
      ++writtenFiles_;
      return;
    }
    HeldContent& held = std::get<HeldContent>(entry.state);
    platform::FileWriter writer(folder, file,
                               writeAhead_.ClaimedByAnother(i, key) ? platform::FileWriter::TempName::Unique
                                                                    : platform::FileWriter::TempName::Beside);
    try {
      GatheringSink gathered(writer);
      WriteFile(i, held.content, held.converted, entry, gathered);
    } catch (const ContentProblem& problem) {
      return LeaveOut(i, entry, problem.what);  // the temporary file goes with the writer
    }
    // Content taken in pieces is known to be sound only once it is written.
    if (const std::optional<std::string> damage = held.content.Damage()) return LeaveOut(i, entry, *damage);
    ShowWarnings(entry);
    written_.Remember(i, target, std::move(key), writer.Id());
    writer.Commit();
    ++writtenFiles_;
  }

  // The closing line, before "Done." when every entry was exported.
  std::string Summary() const {
    std::string line = "Wrote " + Counted(writtenFiles_, "file", "files") + " into " + ShownFolder(folder_);
    if (unchanged_ > 0) line += "; " + std::to_string(unchanged_) + " already up to date";
    if (kept_ > 0)
      line += "; kept " + Counted(kept_, "edited file", "edited files") +
              " (add --overwrite to replace " + (kept_ == 1 ? "it)" : "them)");
    if (leftOut_ > 0) line += "; " + Counted(leftOut_, "entry was", "entries were") + " not exported";
    return line;
  }
  size_t LeftOut() const { return leftOut_; }
  size_t Kept() const { return kept_; }

 private:
  // The files written ahead, each of which holds its file and its folder
  // open, fit in what the process may hold open beside the rest of the run:
  // the standard streams, the archive, the folders kept open, a file that
  // each worker compares and the thread in turn writes. Under a tight limit
  // no file is written ahead.
  static size_t WrittenAheadLimit(const RunSettings& settings) {
    const size_t limit = platform::OpenFileLimit();
    const size_t rest = 32 + 2 * size_t{settings.workers};
    return limit > rest ? std::min(settings.maxWrittenAhead, (limit - rest) / 2) : 0;
  }
  static std::string Counted(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
  }
  // What a worker makes of entry i (Prepare); fills in the suffix and the
  // warnings of the entry it belongs to.
  PreparedEntry PrepareState(size_t i, unsigned worker, ExportedEntry& entry) {
    EntryContent content(inflaters_[worker], archive_, i, settings_.WorkerLimit(), stored_[worker]);
    if (content.TooLarge()) return TakenInTurn{};
    Name(i, content, entry);  // nothing is written for a refused one
    if (std::optional<std::string> damage = content.Damage()) return NotExported{std::move(*damage)};
    const std::string& name = archive_.table[i].name;
    const std::string part = FolderPart(name), file = FilePart(name) + entry.suffix;
    // The folder as this run holds it, when it exists: its files are looked
    // at before the entry's turn.
    const platform::HeldFolder folder = folders_.Find(part);
    if (folder && !overwrite_)
      if (const platform::PathInfo found = folder->InfoOf(file); found.kind == platform::PathInfo::Kind::File)
        return ComparedFile{Holds(i, content, {}, entry, *folder, file, found.size)};
    if (WriteAhead::File ahead = folder ? writeAhead_.TryOpen(i, part, folder, file) : nullptr) {
      {
        GatheringSink gathered(*ahead, gathering_[worker]);
        WriteFile(i, content, {}, entry, gathered);
      }
      return WrittenAhead{std::move(ahead)};
    }
    HeldContent held{std::move(content), std::nullopt};
    if (KindOf(held.content.Head(), pictures_).exportFile) {
      // About the content's size: a DDS is its texture's pixels and headers.
      ByteBuffer converted;
      converted.reserve(static_cast<size_t>(held.content.Size()) + 4096);
      BufferSink sink(converted);
      WriteFile(i, held.content, {}, entry, sink);
      held.converted = std::move(converted);
    }
    return held;
  }
  // In the entry's turn, a file found at its place: left as it is when it
  // holds what the export writes, else kept as the user's edit.
  void KeepFound(size_t i, ExportedEntry& entry, const platform::Folder& folder, const std::string& file,
                 std::string key, const platform::PathInfo& found) {
    const std::string target = folder.Path() + file;
    const auto* compared = std::get_if<ComparedFile>(&entry.state);
    bool same = compared && compared->same;
    if (!compared) {
      // The file came after the worker looked: compared now.
      auto* held = std::get_if<HeldContent>(&entry.state);
      std::optional<EntryContent> again;
      if (!held) again.emplace(archive_, i);
      EntryContent& content = held ? held->content : *again;
      try {
        same = Holds(i, content, held ? held->converted : std::nullopt, entry, folder, file, found.size);
      } catch (const ContentProblem& problem) {
        return LeaveOut(i, entry, problem.what);
      }
      if (const std::optional<std::string> damage = content.Damage()) return LeaveOut(i, entry, *damage);
    }
    ShowWarnings(entry);
    written_.Remember(i, target, std::move(key), found.id);
    if (same) {
      ++unchanged_;
      return;
    }
    ++kept_;
    console_.WriteError("Warning: Kept \"" + target + "\": it differs from what the export writes for entry \"" +
                        archive_.table[i].name + "\"; add --overwrite to replace it");
  }

  // The suffix of the entry's file, from its content's first bytes; fails for
  // a name that would leave its place.
  void Name(size_t i, const EntryContent& content, ExportedEntry& entry) const {
    const std::span<const uint8_t> head = content.Head();
    const EntryKind& kind = KindOf(head, pictures_);
    entry.suffix = FileSuffix(kind, head);
    CheckEntryFile(archive_.table[i].name, entry.suffix);
    if (pictures_ && kind.magic == PictureKind().magic && &kind != &PictureKind())
      entry.notes.push_back("Warning: No PNG was made for entry \"" + archive_.table[i].name + "\": its texture is " +
                            TextureFormatName(head) + ", which this program does not decode; it is written as \"" +
                            JoinEntryPath(folder_, archive_.table[i].name) + entry.suffix + "\"");
  }
  // Whether the file `name` found in the entry's folder, of this size, holds
  // exactly what the export writes for it.
  bool Holds(size_t i, EntryContent& content, const std::optional<ByteBuffer>& converted, ExportedEntry& entry,
             const platform::Folder& folder, const std::string& name, uint64_t size) const {
    FileComparison comparison(folder, name, false, size);
    WriteFile(i, content, converted, entry, comparison);
    return comparison.Same();
  }
  // An entry whose own content fails: one error line, no file, and the run goes on.
  void LeaveOut(size_t i, ExportedEntry& entry, const std::string& why) {
    ShowWarnings(entry);
    console_.WriteLine("ERROR: Entry \"" + archive_.table[i].name + "\" was not exported: " + why);
    ++leftOut_;
  }
  // Writes the entry's file to out: the bytes a worker converted, else the
  // content, converted on the way where its kind asks for it, or as it is.
  // A conversion that fails on the content throws ContentProblem.
  void WriteFile(size_t i, EntryContent& content, const std::optional<ByteBuffer>& converted, ExportedEntry& entry,
                 ByteSink& out) const {
    if (converted) {
      out.Write(*converted);
      return;
    }
    const EntryKind& kind = KindOf(content.Head(), pictures_);
    if (!kind.exportFile) {
      content.ForEachPiece([&](std::span<const uint8_t> piece) { out.Write(piece); });
      return;
    }
    const std::string& name = archive_.table[i].name;
    const std::optional<ByteBuffer> whole = content.TakeWhole(settings_.convertLimit);
    if (!whole) throw ContentProblem{"it inflates to " + SizeText(settings_.convertLimit) + " or more, too large to convert"};
    // The conversion of damaged content would fail on what is missing.
    if (std::optional<std::string> damage = content.Damage()) throw ContentProblem{std::move(*damage)};
    try {
      kind.exportFile(*whole, out, JoinEntryPath(folder_, name) + entry.suffix,
                      [&](std::string_view warning) { entry.warnings.emplace_back(warning); });
    } catch (const Error& e) {
      throw ContentProblem{e.what()};
    }
  }
  void ShowWarnings(ExportedEntry& entry) {
    for (const std::string& note : entry.notes) console_.WriteError(note);
    entry.notes.clear();
    for (const std::string& warning : entry.warnings) console_.ShowMessage(warning);
    entry.warnings.clear();
  }

  const OpenedArchive& archive_;
  const std::string& folder_;
  Console& console_;
  const RunSettings& settings_;
  const bool overwrite_;
  const bool pictures_;  // textures as PNG images where they have that form
  OutputFolders folders_;
  WriteAhead writeAhead_;
  WrittenFiles written_;
  std::vector<Inflater> inflaters_;
  std::vector<ByteBuffer> stored_;     // each worker's stored stream, kept from entry to entry
  std::vector<ByteBuffer> gathering_;  // each worker's, for the files it writes ahead
  const std::string count_;
  size_t writtenFiles_ = 0, unchanged_ = 0, kept_ = 0, leftOut_ = 0;
  bool holdsFolder_ = false;
};

}  // namespace

// Workers inflate and convert the entries and, where the entry's folder was
// made already, write its file under a temporary name; this thread prints,
// makes the folders and gives the files their names (or writes them) in table
// order, as a sequential run would. An entry too large for a worker is
// inflated in its turn, piece by piece, and written as it comes. An entry
// whose stream is damaged, or whose content its conversion cannot read, gets
// an error line and no file, and the export goes on without it.
OperationResult ExportArchive(const std::string& archivePath, const std::string& folder, Console& console,
                              const RunSettings& settings, const ExportOptions& options) {
  const std::optional<OpenedArchive> archive =
      OpenArchive(archivePath, settings, "Exporting files from " + FilePart(archivePath) + " to " + FolderName(folder) + "...",
                  console, options.patterns);
  if (!archive) return OperationResult::Refused;

  ArchiveExport run(*archive, folder, console, settings, options);
  RunInOrder<ExportedEntry>(
      archive->table.size(), settings.workers, settings.WaitingBudget(),
      [&](size_t i, unsigned worker) { return run.Prepare(i, worker); },
      [&](size_t i, ExportedEntry& entry) {
        run.Write(i, entry);
        console.EntryDone(i + 1);
      },
      [](const ExportedEntry& entry) { return entry.HeldBytes(); });
  archive->CheckUnchanged();
  const std::string summary = run.Summary();
  console.WriteLine(summary);
  if (run.Kept() > 0) console.EditsKept(run.Kept());
  console.Finished(summary, run.LeftOut() > 0);
  if (run.LeftOut() > 0) return OperationResult::Incomplete;
  console.WriteLine("Done.");
  console.WriteLine("");
  return OperationResult::Done;
}

}  // namespace korvath
