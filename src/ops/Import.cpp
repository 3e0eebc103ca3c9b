#include <algorithm>
#include <cstdint>
#include <optional>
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

// Content up to this size is deflated whole, with libdeflate; only larger
// content (which a record that tells the size cannot take) goes through zlib's
// streaming deflater, piece by piece, so that memory stays bounded. Whether an
// entry is held whole by a worker or taken in pieces in its turn does not
// change its stream.
constexpr uint64_t kWholeDeflateLimit = uint64_t{512} << 20;

constexpr size_t kFilePiece = size_t{1} << 20;

// A replacement file as content: no more is read than it held when it was
// found, whatever it holds by now.
class FileContent {
 public:
  FileContent(const std::string& path, uint64_t size) : path_(path), size_(size) {}

  template <typename F>
  void ForEachPiece(F&& f) const {
    platform::FileReader file(path_);
    ByteBuffer piece;
    for (uint64_t done = 0; done < size_;) {
      piece.resize(static_cast<size_t>(std::min<uint64_t>(kFilePiece, size_ - done)));
      if (ReadFull(file, piece) < piece.size()) throw Shrunk();
      done += piece.size();
      f(std::span<const uint8_t>(piece));
    }
  }
  ByteBuffer Whole() const {
    platform::FileReader file(path_);
    ByteBuffer bytes(static_cast<size_t>(size_));
    if (ReadFull(file, bytes) < bytes.size()) throw Shrunk();
    return bytes;
  }
  std::optional<ByteBuffer> TakeWhole(uint64_t limit) const {
    if (size_ >= limit) return std::nullopt;
    return Whole();
  }
  // Whether the file holds exactly the content, read until the first difference.
  bool Holds(EntryContent& content) const {
    platform::FileReader file(path_);
    bool same = true;
    uint64_t compared = 0;
    ByteBuffer piece;
    content.ForEachPiece([&](std::span<const uint8_t> part) {
      if (!same) return;
      same = compared + part.size() <= size_;
      if (!same) return;
      piece.resize(part.size());
      same = ReadFull(file, piece) == part.size() && std::ranges::equal(part, piece);
      compared += part.size();
    });
    return same && compared == size_;
  }

 private:
  // Reads buffer.size() bytes unless the file ends first; returns the count.
  static size_t ReadFull(platform::FileReader& file, std::span<uint8_t> buffer) {
    size_t filled = 0;
    while (filled < buffer.size()) {
      const size_t n = file.Read(buffer.data() + filled, buffer.size() - filled);
      if (n == 0) break;
      filled += n;
    }
    return filled;
  }

  Error Shrunk() const {
    return Error("The file \"" + path_ + "\" became shorter while it was read; run the import again");
  }

  std::string path_;
  uint64_t size_;
};

// One entry on its way to the rebuilt archive, from a worker to its turn.
struct RebuiltEntry {
  std::string file;           // the file the entry takes, found or not
  std::string extension;      // the old content's three-byte extension, for the line
  uint64_t oldSize = 0, newSize = 0;
  bool changed = false;       // a file was found and gave other content
  bool keepsStored = false;   // the stored stream is taken over as it is
  ByteBuffer stream;          // or the new zlib stream
  bool inTurn = false;        // too large for a worker: rebuilt in its turn
  EntryError error;
  int64_t storedWeight = 0;   // OpenedArchive::StoredWeight
};

// The import of one archive: workers rebuild the entries (Prepare), this
// thread appends them in table order (Append). Every entry, held whole by a
// worker or taken in pieces in its turn, goes the same way: its file is
// found, then one decision keeps its stored stream or deflates it again, from
// its content or from the file's new content, converted back where its kind
// asks for it.
class ArchiveImport {
 public:
  ArchiveImport(const OpenedArchive& archive, const std::string& folder, ArcWriter& rebuilt, Console& console,
                const RunSettings& settings)
      : archive_(archive),
        folder_(folder),
        rebuilt_(rebuilt),
        console_(console),
        settings_(settings),
        input_(folder),
        inflaters_(settings.workers),
        deflaters_(settings.workers),
        spare_(settings.workers),
        entryFiles_(archive.table.size()),
        count_(std::to_string(archive.table.size())) {}

  // A worker's part: inflates the entry and rebuilds it, unless it or its
  // file is too large for a worker.
  RebuiltEntry Prepare(size_t i, unsigned worker) {
    RebuiltEntry entry;
    entry.storedWeight = archive_.StoredWeight(i);
    EntryContent content(inflaters_[worker], archive_, i, settings_.WorkerLimit(), std::move(spare_[worker]));
    try {
      if (content.TooLarge()) {
        entry.inTurn = true;
      } else {
        Name(i, content, entry);
        BufferSink stream(entry.stream);
        entry.inTurn = !Rebuild(i, content, entry, deflaters_[worker], stream, settings_.WorkerLimit());
        entry.error.Damage(content);
      }
    } catch (...) {
      entry.error.Fail(std::current_exception());
    }
    spare_[worker] = content.Release();
    return entry;
  }

  // In the entry's turn: prints its line and appends its stream, rebuilding
  // it first when a worker left it.
  void Append(size_t i, RebuiltEntry& entry) {
    rebuilt_.CheckRoom();
    std::optional<EntryContent> content;
    if (entry.inTurn) {
      content.emplace(archive_, i);
      Name(i, *content, entry);
    }
    entryFiles_[i] = {archive_.table[i].name, entry.file};
    console_.WriteLine("Importing " + std::to_string(i + 1) + "|" + count_ + " = " + archive_.table[i].name + "." +
                       LowerAscii(entry.extension));
    entry.error.RaiseFailure();
    rebuilt_.BeginEntry(i);
    if (content) {
      Rebuild(i, *content, entry, turnDeflater_, rebuilt_, UINT64_MAX);
      entry.error.Damage(*content);
    } else {
      rebuilt_.Write(entry.stream);
    }
    if (entry.keepsStored) rebuilt_.Write(StoredStream(archive_.bytes, archive_.table[i]));
    rebuilt_.EndEntry(entry.oldSize, entry.newSize);
    changed_ += entry.changed ? 1 : 0;
    entry.error.Raise();
  }

  // After the last entry: every entry's file, found or not.
  const std::vector<EntryFile>& EntryFiles() const { return entryFiles_; }
  size_t Changed() const { return changed_; }

 private:

  // Names the entry's file from its content's first bytes: fails for a name
  // that would leave its place.
  void Name(size_t i, const EntryContent& content, RebuiltEntry& entry) const {
    const std::span<const uint8_t> head = content.Head();
    const std::string suffix = FileSuffix(KindOf(head), head);
    entry.extension = ThreeByteExtension(head);
    entry.file = JoinEntryPath(folder_, archive_.table[i].name) + suffix;
    CheckEntryFile(archive_.table[i].name, suffix);
  }

  // The entry's new stream, written to out unless the stored one is kept.
  // False, with nothing done, when the entry's file is larger than fileLimit.
  bool Rebuild(size_t i, EntryContent& content, RebuiltEntry& entry, Deflater& deflater, ByteSink& out,
               uint64_t fileLimit) {
    const platform::PathInfo found = input_.FindFile(entry.file);
    if (found.kind != platform::PathInfo::Kind::File) {
      content.ForEachPiece([](std::span<const uint8_t>) {});  // learns its size and soundness
      Decide(entry, content, false, content.Size(), [&] { DeflatePieces(content, deflater, out); });
      return true;
    }
    if (found.size > fileLimit) return false;
    const std::string& name = archive_.table[i].name;
    const FileContent file(entry.file, found.size);
    const EntryKind& kind = KindOf(content.Head());
    if (kind.importFile) {
      std::optional<ByteBuffer> old = content.TakeWhole(settings_.convertLimit);
      if (!old)
        throw Error("Entry \"" + name + "\" inflates to " + SizeText(settings_.convertLimit) +
                    " or more, too large to convert");
      if (found.size >= settings_.convertLimit)
        throw Error("The file \"" + entry.file + "\" of entry \"" + name + "\" is " +
                    SizeText(settings_.convertLimit) + " or more, too large to convert");
      const ByteBuffer converted = kind.importFile(*old, file.Whole(), entry.file);
      const bool changed = !std::ranges::equal(converted, *old);
      old.reset();
      Decide(entry, content, changed, converted.size(), [&] { Deflate(converted, deflater, out); });
      return true;
    }
    const bool same = file.Holds(content);
    if (same) {
      Decide(entry, content, false, content.Size(), [&] { DeflatePieces(content, deflater, out); });
      return true;
    }
    // A file too large for the record is refused before it is read.
    rebuilt_.CheckNewSize(i, content.Size(), found.size);
    Decide(entry, content, true, found.size, [&] { DeflatePieces(file, deflater, out); });
    return true;
  }

  // The one decision: content that stays as it was keeps its stored stream
  // when that is sound (nothing to deflate, and the new archive differs from
  // the old one only where something was edited); anything else is deflated.
  template <typename DeflateNew>
  static void Decide(RebuiltEntry& entry, const EntryContent& content, bool changed, uint64_t newSize,
                     DeflateNew deflateNew) {
    entry.oldSize = content.Size();
    entry.newSize = newSize;
    entry.changed = changed;
    entry.keepsStored = !changed && content.StoredStreamReusable();
    if (!entry.keepsStored) deflateNew();
  }

  static void Deflate(std::span<const uint8_t> content, Deflater& deflater, ByteSink& out) {
    ByteBuffer stream;
    deflater.Deflate(content, stream);
    out.Write(stream);
  }
  // Content held whole or given in pieces (the entry's, or a file's): deflated
  // whole up to kWholeDeflateLimit, in pieces beyond.
  template <typename Content>
  static void DeflatePieces(Content& content, Deflater& deflater, ByteSink& out) {
    if (std::optional<ByteBuffer> whole = content.TakeWhole(kWholeDeflateLimit + 1)) {
      Deflate(*whole, deflater, out);
      return;
    }
    DeflateStream stream([&out](std::span<const uint8_t> piece) { out.Write(piece); });
    content.ForEachPiece([&](std::span<const uint8_t> piece) { stream.Write(piece); });
    stream.Finish();
  }

  const OpenedArchive& archive_;
  const std::string& folder_;
  ArcWriter& rebuilt_;
  Console& console_;
  const RunSettings& settings_;
  InputFolder input_;
  std::vector<Inflater> inflaters_;
  std::vector<Deflater> deflaters_;
  Deflater turnDeflater_;           // for the entries rebuilt in their turn
  std::vector<ByteBuffer> spare_;  // each worker's content buffer, kept from entry to entry
  std::vector<EntryFile> entryFiles_;
  const std::string count_;
  size_t changed_ = 0;
};

}  // namespace

// Workers inflate each entry, build its new content and deflate it unless it
// is the content the entry had; this thread prints and appends the streams in
// table order to a temporary file that becomes the rebuilt archive only when
// every entry is done, so a failure leaves no file behind. An entry too large
// for a worker is rebuilt in its turn, its content in pieces.
OperationResult ImportArchive(const std::string& archivePath, const std::string& folder, Console& console,
                              const RunSettings& settings) {
  const std::optional<OpenedArchive> archive = OpenArchive(
      archivePath, "Importing files from " + FilePart(folder) + " to " + FilePart(archivePath) + "...", console);
  if (!archive) return OperationResult::Refused;
  // An archive without entries takes nothing from the folder, and its export
  // makes none.
  if (!archive->table.empty()) CheckImportFolder(folder);

  platform::FileWriter file(archivePath + ".NEW");
  ArcWriter rebuilt(file, archive->bytes, archive->table);
  ArchiveImport run(*archive, folder, rebuilt, console, settings);
  ReleaseBehind done(*archive);
  RunInOrder<RebuiltEntry>(
      archive->table.size(), settings.workers, settings.WaitingBudget(),
      [&](size_t i, unsigned worker) { return run.Prepare(i, worker); },
      [&](size_t i, RebuiltEntry& entry) {
        run.Append(i, entry);
        done.Done(i);
      },
      [](const RebuiltEntry& entry) { return entry.storedWeight + static_cast<int64_t>(entry.stream.size()); });
  const ByteBuffer& header = rebuilt.Finish();
  file.WriteAt(0, header.data(), header.size());
  file.Commit();
  const size_t entries = archive->table.size();
  WarnAboutStrayFiles(folder, run.EntryFiles(), {archivePath, archivePath + ".NEW"}, console);
  console.WriteLine("Wrote " + ShownPath(archivePath + ".NEW") + ": " + std::to_string(run.Changed()) + " of " +
                    std::to_string(entries) + (entries == 1 ? " entry" : " entries") + " changed");
  console.WriteLine("Done.");
  console.WriteLine("");
  return OperationResult::Done;
}

}  // namespace korvath
