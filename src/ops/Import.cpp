#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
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
#include "util/TempFiles.h"
#include "util/Text.h"

namespace korvath {

namespace {

constexpr size_t kFilePiece = size_t{1} << 20;

// A replacement file as content: no more is read than it held when it was
// found, whatever it holds by now.
class FileContent {
 public:
  // The file `name` in the folder, named path in messages.
  FileContent(platform::HeldFolder folder, std::string name, const std::string& path, uint64_t size)
      : folder_(std::move(folder)), name_(std::move(name)), path_(path), size_(size) {}
  const std::string& Path() const { return path_; }
  uint64_t Size() const { return size_; }

  template <typename F>
  void ForEachPiece(F&& f) const {
    platform::FileReader file(*folder_, name_, true);
    ByteBuffer piece;
    for (uint64_t done = 0; done < size_;) {
      piece.resize(static_cast<size_t>(std::min<uint64_t>(kFilePiece, size_ - done)));
      if (ReadFull(file, piece) < piece.size()) throw Shrunk();
      done += piece.size();
      f(std::span<const uint8_t>(piece));
    }
  }
  ByteBuffer Whole() const {
    platform::FileReader file(*folder_, name_, true);
    ByteBuffer bytes(static_cast<size_t>(size_));
    if (ReadFull(file, bytes) < bytes.size()) throw Shrunk();
    return bytes;
  }
  std::optional<ByteBuffer> TakeWhole(uint64_t limit) const {
    if (size_ >= limit) return std::nullopt;
    return Whole();
  }
  // A comparison of the file with bytes written to it, read through the
  // folder the file was found in.
  FileComparison Comparison() const { return FileComparison(*folder_, name_, true, size_); }
  // Whether the file holds exactly the content, read until the first difference.
  bool Holds(EntryContent& content) const {
    FileComparison comparison = Comparison();
    content.ForEachPiece([&](std::span<const uint8_t> piece) { comparison.Write(piece); });
    return comparison.Same();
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

  platform::HeldFolder folder_;
  std::string name_, path_;
  uint64_t size_;
};

// One entry on its way to the rebuilt archive, from a worker to its turn.
struct RebuiltEntry {
  std::string file;           // the file the entry takes, found or not
  std::string suffix;         // of that file, after the entry's name
  std::string picture;        // a texture's other file, its picture as a PNG image, found or not
  std::string aside;          // a texture's DDS file, when the entry takes its picture instead
  std::string extension;      // the old content's three-byte extension, for the line
  uint64_t oldSize = 0, newSize = 0;
  bool changed = false;       // a file was found and gave other content
  bool keepsStored = false;   // the stored stream is taken over as it is
  ByteBuffer stream;          // the new zlib stream, or the stored one that a worker kept
  bool inTurn = false;        // too large for a worker: rebuilt in its turn
  std::optional<Error> problem;  // why the entry's file cannot be taken
  std::vector<std::string> warnings;  // shown in table order by the thread that owns the console
  EntryError error;           // a failure that stops the run
};

// The import of one archive: workers rebuild the entries (Prepare), this
// thread appends them in table order (Append). Every entry, held whole by a
// worker or taken in pieces in its turn, goes the same way: its file is
// found, then one decision keeps its stored stream or deflates it again, from
// its content or from the file's new content, converted back where its kind
// asks for it. A file that cannot be taken is a problem of its own: every
// file is still looked at, so that each problem is named in one run, but
// nothing more is written once there is one.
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
        stored_(settings.workers),
        spare_(settings.workers),
        entryFiles_(archive.table.size()),
        count_(std::to_string(archive.table.size())) {}

  // A worker's part: inflates the entry and rebuilds it, unless it or its
  // file is too large for a worker.
  RebuiltEntry Prepare(size_t i, unsigned worker) {
    RebuiltEntry entry;
    std::optional<EntryContent> content;
    try {
      content.emplace(inflaters_[worker], archive_, i, settings_.WorkerLimit(), stored_[worker],
                      std::move(spare_[worker]));
      if (content->TooLarge()) {
        entry.inTurn = true;
      } else {
        Name(i, *content, entry);
        BufferSink stream(entry.stream);
        entry.inTurn = !Rebuild(i, *content, entry, deflaters_[worker], stream, settings_.WorkerLimit());
        if (entry.keepsStored) entry.stream = std::move(stored_[worker]);
        entry.error.Damage(*content);
      }
    } catch (...) {
      entry.error.Fail(std::current_exception());
    }
    if (content) spare_[worker] = content->Release();
    return entry;
  }

  // In the entry's turn: prints its line and appends its stream, rebuilding
  // it first when a worker left it; or names the problem of its file.
  void Append(size_t i, RebuiltEntry& entry) {
    if (console_.StopRequested()) throw Error(kStoppedText);
    const bool writing = problems_ == 0;
    if (writing) rebuilt_.CheckRoom();
    std::optional<EntryContent> content;
    if (entry.inTurn) {
      content.emplace(archive_, i);
      Name(i, *content, entry);
    }
    const std::string& name = archive_.table[i].name;
    entryFiles_[i] = {name, entry.file};
    if (!entry.picture.empty()) pictureFiles_.push_back({name, entry.aside.empty() ? entry.picture : entry.aside});
    const std::string shownName = name + "." + LowerAscii(entry.extension);
    console_.WriteLine("Importing " + std::to_string(i + 1) + "|" + count_ + " = " + shownName);
    console_.EntryStarted(i + 1, shownName);
    entry.error.RaiseFailure();
    if (content) {
      if (writing) rebuilt_.BeginEntry(i);
      DiscardSink discard;
      Rebuild(i, *content, entry, turnDeflater_, writing ? static_cast<ByteSink&>(rebuilt_) : discard, UINT64_MAX);
      entry.error.Damage(*content);
    } else if (writing && !entry.problem) {
      rebuilt_.BeginEntry(i);
      rebuilt_.Write(entry.stream);
    }
    for (const std::string& warning : entry.warnings) console_.WriteError(warning);
    if (entry.problem) {
      console_.WriteLine(std::string("ERROR: ") + entry.problem->what());
      ++problems_;
      stopWriting_ = true;
    } else if (writing) {
      if (entry.keepsStored && content) archive_.CopyTo(archive_.Stored(i), rebuilt_);
      rebuilt_.EndEntry(entry.oldSize, entry.newSize);
    }
    if (entry.changed) changed_.push_back(name + entry.suffix);
    entry.error.Raise();
  }

  // After the last entry: every entry's file, found or not, and a texture's
  // picture too.
  std::vector<EntryFile> EntryFiles() const {
    std::vector<EntryFile> files = entryFiles_;
    files.insert(files.end(), pictureFiles_.begin(), pictureFiles_.end());
    return files;
  }
  // The entries whose files changed them, named with their files' suffixes.
  const std::vector<std::string>& Changed() const { return changed_; }
  // The files that could not be taken, each named on its error line.
  size_t Problems() const { return problems_; }

 private:
  // Takes what is written and keeps none of it.
  class DiscardSink final : public ByteSink {
   public:
    using ByteSink::Write;
    void Write(std::span<const uint8_t>) override {}
  };

  // Names the entry's file from its content's first bytes: fails for a name
  // that would leave its place.
  void Name(size_t i, const EntryContent& content, RebuiltEntry& entry) const {
    const std::span<const uint8_t> head = content.Head();
    entry.suffix = FileSuffix(KindOf(head), head);
    entry.extension = ThreeByteExtension(head);
    entry.file = JoinEntryPath(folder_, archive_.table[i].name) + entry.suffix;
    CheckEntryFile(archive_.table[i].name, entry.suffix);
    const EntryKind& picture = PictureKind();
    if (KindOf(head).magic == picture.magic)
      entry.picture = JoinEntryPath(folder_, archive_.table[i].name) + picture.suffix;
  }

  // The entry's new stream, written to out unless the stored one is kept.
  // False, with nothing done, when the entry's file is larger than fileLimit.
  // A file that cannot be taken leaves its problem in the entry.
  bool Rebuild(size_t i, EntryContent& content, RebuiltEntry& entry, Deflater& deflater, ByteSink& out,
               uint64_t fileLimit) {
    const auto find = [&](const std::string& path) {
      FoundFile found = input_.FindFile(path);
      if (!found.leftOut.empty())
        entry.warnings.push_back("Warning: \"" + path + "\" was left out: " + found.leftOut + "; entry \"" +
                                 archive_.table[i].name + "\" keeps its content");
      return found;
    };
    const auto isFile = [](const FoundFile& f) { return f.info.kind == platform::PathInfo::Kind::File; };
    const FoundFile found = find(entry.file);
    const FoundFile picture = entry.picture.empty() ? FoundFile{} : find(entry.picture);
    if (!isFile(found) && !isFile(picture)) {
      KeepContent(entry, content, deflater, out);
      return true;
    }
    if (std::max(found.info.size, picture.info.size) > fileLimit) return false;
    try {
      const FileContent file(found.folder, found.name, entry.file, found.info.size);
      const FileContent pictureFile(picture.folder, picture.name, entry.picture, picture.info.size);
      if (!isFile(picture)) {
        TakeFile(i, content, entry, KindOf(content.Head()), file, deflater, out);
      } else if (!isFile(found)) {
        TakePicture(entry);
        TakeFile(i, content, entry, PictureKind(), pictureFile, deflater, out);
      } else {
        TakeEitherForm(i, content, entry, file, found.info.modified, pictureFile, picture.info.modified, deflater,
                       out);
      }
    } catch (const platform::ReadError&) {
      throw;  // the archive's, not the file's
    } catch (const Error& e) {
      entry.problem = e;
    }
    return true;
  }

  // The entry without a file: its content stays.
  void KeepContent(RebuiltEntry& entry, EntryContent& content, Deflater& deflater, ByteSink& out) {
    content.ForEachPiece([](std::span<const uint8_t>) {});  // learns its size and soundness
    Decide(entry, content, false, content.Size(), [&] { DeflatePieces(content, deflater, out); });
  }

  // The entry takes its texture's picture instead of its DDS file.
  static void TakePicture(RebuiltEntry& entry) {
    entry.aside = entry.file;
    entry.file = entry.picture;
    entry.suffix = PictureKind().suffix;
  }

  // A texture with both its DDS file and its picture: the one the user
  // edited is taken, the newer one when both were edited (a file that holds
  // what an export writes for the texture is no edit, so an export of the
  // other form beside an edit never takes its place). A warning names the
  // file left aside. When neither was edited, the content stays.
  void TakeEitherForm(size_t i, EntryContent& content, RebuiltEntry& entry, const FileContent& dds,
                      int64_t ddsModified, const FileContent& picture, int64_t pictureModified, Deflater& deflater,
                      ByteSink& out) {
    std::optional<ByteBuffer> old = TakeWholeToConvert(i, content, entry, std::max(dds.Size(), picture.Size()));
    const bool ddsEdited = !IsExported(KindOf(*old), *old, dds);
    const bool pictureEdited = !IsExported(PictureKind(), *old, picture);
    if (!ddsEdited && !pictureEdited) {  // both as the export writes them: nothing to choose
      KeepTakenContent(entry, content, old, deflater, out);
      return;
    }
    const bool takePicture = ddsEdited != pictureEdited ? pictureEdited : pictureModified > ddsModified;
    const std::string aside = takePicture ? dds.Path() : picture.Path();
    if (takePicture) TakePicture(entry);
    entry.warnings.push_back("Warning: \"" + aside + "\" was left aside: entry \"" + archive_.table[i].name +
                             "\" takes \"" + entry.file + "\", " +
                             (ddsEdited != pictureEdited ? "the one edited" : "the newer one") +
                             "; remove the other file to be sure which one counts");
    const EntryKind& kind = takePicture ? PictureKind() : KindOf(*old);  // the head went with the content
    ConvertBack(content, entry, old, kind, takePicture ? picture : dds, deflater, out);
  }

  // The whole content, to convert a file of this size back; fails when
  // either is too large to convert.
  std::optional<ByteBuffer> TakeWholeToConvert(size_t i, EntryContent& content, const RebuiltEntry& entry,
                                               uint64_t fileSize) const {
    const std::string& name = archive_.table[i].name;
    std::optional<ByteBuffer> old = content.TakeWhole(settings_.convertLimit);
    if (!old)
      throw Error("Entry \"" + name + "\" inflates to " + SizeText(settings_.convertLimit) +
                  " or more, too large to convert");
    if (fileSize >= settings_.convertLimit)
      throw Error("The file \"" + entry.file + "\" of entry \"" + name + "\" is " +
                  SizeText(settings_.convertLimit) + " or more, too large to convert");
    return old;
  }

  // The entry's new content from its file, read as `kind` takes it. A file
  // that is what the export writes for the content leaves the content as it
  // is, even content that the conversion back could not read.
  void TakeFile(size_t i, EntryContent& content, RebuiltEntry& entry, const EntryKind& kind, const FileContent& file,
                Deflater& deflater, ByteSink& out) {
    if (!kind.importFile) {
      if (file.Holds(content)) {
        Decide(entry, content, false, content.Size(), [&] { DeflatePieces(content, deflater, out); });
        return;
      }
      // A file too large for the record is refused before it is read.
      rebuilt_.CheckNewSize(i, content.Size(), file.Size());
      Decide(entry, content, true, file.Size(), [&] { DeflatePieces(file, deflater, out); });
      return;
    }
    std::optional<ByteBuffer> old = TakeWholeToConvert(i, content, entry, file.Size());
    if (IsExported(kind, *old, file))
      KeepTakenContent(entry, content, old, deflater, out);
    else
      ConvertBack(content, entry, old, kind, file, deflater, out);
  }

  // The content, taken whole as `old`, stays as it was.
  void KeepTakenContent(RebuiltEntry& entry, EntryContent& content, std::optional<ByteBuffer>& old,
                        Deflater& deflater, ByteSink& out) {
    old.reset();  // before the stored stream is deflated again
    Decide(entry, content, false, content.Size(), [&] { DeflatePieces(content, deflater, out); });
  }

  // The edited file converted back into the content `old` was.
  void ConvertBack(EntryContent& content, RebuiltEntry& entry, std::optional<ByteBuffer>& old,
                   const EntryKind& kind, const FileContent& file, Deflater& deflater, ByteSink& out) {
    const ByteBuffer converted = kind.importFile(*old, file.Whole(), entry.file, [&](std::string_view warning) {
      entry.warnings.emplace_back(warning);
    });
    const bool changed = !std::ranges::equal(converted, *old);
    old.reset();
    Decide(entry, content, changed, converted.size(), [&] { Deflate(converted, deflater, out); });
  }

  // Whether the file holds exactly what the export writes for the content;
  // no when the export cannot convert it.
  bool IsExported(const EntryKind& kind, std::span<const uint8_t> content, const FileContent& file) const {
    try {
      FileComparison comparison = file.Comparison();
      kind.exportFile(content, comparison, file.Path(), [](std::string_view) {});
      return comparison.Same();
    } catch (const Error&) {
      return false;
    }
  }

  // The one decision: content that stays as it was keeps its stored stream
  // when that is sound (nothing to deflate, and the new archive differs from
  // the old one only where something was edited); anything else is deflated,
  // unless nothing more is written.
  template <typename DeflateNew>
  void Decide(RebuiltEntry& entry, const EntryContent& content, bool changed, uint64_t newSize,
              DeflateNew deflateNew) const {
    entry.oldSize = content.Size();
    entry.newSize = newSize;
    entry.changed = changed;
    entry.keepsStored = !changed && content.StoredStreamReusable();
    if (!entry.keepsStored && !stopWriting_) deflateNew();
  }

  static void Deflate(std::span<const uint8_t> content, Deflater& deflater, ByteSink& out) {
    ByteBuffer stream;
    deflater.Deflate(content, stream);
    out.Write(stream);
  }
  // Content held whole or given in pieces (the entry's, or a file's): deflated
  // whole up to the settings' limit, in pieces beyond. Whether an entry is
  // held whole by a worker or taken in pieces in its turn does not change
  // its stream.
  template <typename Content>
  void DeflatePieces(Content& content, Deflater& deflater, ByteSink& out) const {
    if (std::optional<ByteBuffer> whole = content.TakeWhole(settings_.wholeDeflateLimit + 1)) {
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
  std::vector<ByteBuffer> stored_;  // each worker's stored stream, kept from entry to entry unless taken over
  Deflater turnDeflater_;           // for the entries rebuilt in their turn
  std::vector<ByteBuffer> spare_;  // each worker's content buffer, kept from entry to entry
  std::vector<EntryFile> entryFiles_;
  std::vector<EntryFile> pictureFiles_;  // of the textures, beside their DDS files
  const std::string count_;
  std::vector<std::string> changed_;
  size_t problems_ = 0;
  std::atomic<bool> stopWriting_ = false;  // a file could not be taken: nothing more is deflated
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
      archivePath, settings, "Importing files from " + FolderName(folder) + " to " + FilePart(archivePath) + "...", console);
  if (!archive) return OperationResult::Refused;
  // An archive without entries takes nothing from the folder, and its export
  // makes none.
  if (!archive->table.empty()) CheckImportFolder(folder);

  platform::FileWriter file(archivePath + ".NEW");
  ArcWriter rebuilt(file, archive->headerAndTable, archive->table);
  // What lies between the table and the first entry's data, of any length.
  const uint64_t tableEnd = HeaderAndTableSize(archive->table.size());
  archive->CopyTo({tableEnd, HeaderRegionSize(archive->table, archive->file->Size()) - tableEnd}, rebuilt);
  ArchiveImport run(*archive, folder, rebuilt, console, settings);
  RunInOrder<RebuiltEntry>(
      archive->table.size(), settings.workers, settings.WaitingBudget(),
      [&](size_t i, unsigned worker) { return run.Prepare(i, worker); },
      [&](size_t i, RebuiltEntry& entry) {
        run.Append(i, entry);
        console.EntryDone(i + 1);
      },
      [](const RebuiltEntry& entry) { return static_cast<int64_t>(entry.stream.size()); });
  const size_t entries = archive->table.size();
  WarnAboutStrayFiles(folder, run.EntryFiles(), {archivePath, archivePath + ".NEW"}, console);
  if (run.Problems() > 0) {
    // The writer goes without its rebuild: an earlier one stays.
    const size_t n = run.Problems();
    const std::string closing = std::to_string(n) + (n == 1 ? " file" : " files") +
                                " could not be imported, so nothing was written: correct " +
                                (n == 1 ? "it" : "them") + " and run the import again";
    console.WriteLine(closing);
    console.Finished(closing, true);
    return OperationResult::Incomplete;
  }
  archive->CheckUnchanged();
  rebuilt.Finish();
  file.Commit();
  for (const std::string& changed : run.Changed()) console.WriteLine("Changed " + changed);
  const std::string closing = "Wrote " + ShownPath(archivePath + ".NEW") + ": " +
                              std::to_string(run.Changed().size()) + " of " + std::to_string(entries) +
                              (entries == 1 ? " entry" : " entries") + " changed";
  console.WriteLine(closing);
  console.Finished(closing, false);
  console.WriteLine("Done.");
  console.WriteLine("");
  return OperationResult::Done;
}

}  // namespace korvath
