#include "ops/Operations.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "formats/EntryKinds.h"
#include "ops/FolderReport.h"
#include "ops/OpenArchive.h"
#include "util/Error.h"
#include "util/Files.h"
#include "util/Paths.h"
#include "util/Text.h"

namespace korvath {

namespace {

// One entry rebuilt by a worker, waiting to be appended.
struct RebuiltEntry {
  ByteBuffer stream;          // the new zlib stream
  bool keepsStored = false;   // or the stored stream, taken over as it is
  bool changed = false;       // a file was found and gave other content
  std::string file;           // the file the entry takes, found or not
  uint64_t oldSize = 0, newSize = 0;
  std::string extension;  // the old content's three-byte extension, for the line
  std::exception_ptr inflateError, loadError;
  // The content or its file is larger than a worker may hold: rebuilt in its
  // turn instead.
  bool large = false;
};

// Deflates content given in pieces straight into the rebuilt archive.
class DeflateInto {
 public:
  explicit DeflateInto(ArcWriter& rebuilt)
      : stream_([&rebuilt](std::span<const uint8_t> piece) { rebuilt.Append(piece); }) {}
  void operator()(std::span<const uint8_t> piece) { stream_.Write(piece); }
  void Finish() { stream_.Finish(); }

 private:
  DeflateStream stream_;
};

// Reads exactly buffer.size() bytes unless the file ends first; returns the count.
size_t ReadFull(platform::FileReader& file, std::span<uint8_t> buffer) {
  size_t filled = 0;
  while (filled < buffer.size()) {
    const size_t n = file.Read(buffer.data() + filled, buffer.size() - filled);
    if (n == 0) break;
    filled += n;
  }
  return filled;
}

constexpr size_t kFilePiece = size_t{1} << 20;

// A large entry in its turn, after its line: the same rules as for the others,
// with the content and the file in pieces. Content that is converted is
// converted whole, as a worker would. True when the content changed.
bool RebuildLarge(const OpenedArchive& archive, size_t i, const std::string& base, InputFolder& input,
                  ArcWriter& rebuilt, LargeEntry& content) {
  const std::string& name = archive.table[i].name;
  CheckEntryFile(name, FileSuffix(KindOf(content.Head()), content.Head()));
  const auto [fileName, fileSize] = FindImportFile(content.Head(), base, input);
  if (KindOf(content.Head()).importFile && fileSize) {
    const std::optional<ByteBuffer> old = content.Whole(kConvertLimit);
    if (!old) throw Error("Entry \"" + name + "\" inflates to 512 MiB or more, too large to convert");
    if (*fileSize >= kConvertLimit)
      throw Error("The file \"" + fileName + "\" of entry \"" + name + "\" is 512 MiB or more, too large to convert");
    const ByteBuffer newContent = ImportEntry(*old, fileName);
    rebuilt.BeginEntry(i);
    if (content.StoredStreamReusable() && newContent == *old) {
      rebuilt.Append(StoredStream(archive.bytes, archive.table[i]));
    } else {
      DeflateInto deflate(rebuilt);
      deflate(newContent);
      deflate.Finish();
    }
    rebuilt.EndEntry(old->size(), newContent.size());
    Rethrow(content.InflateError());
    return newContent != *old;
  }

  // Content kept as it is, or a file taken as it is: one pass learns the
  // content's size and soundness and whether the file holds the same bytes.
  std::optional<platform::FileReader> file;
  if (fileSize) file.emplace(fileName);
  bool same = true;
  ByteBuffer filePiece;
  content.ForEachPiece([&](std::span<const uint8_t> piece) {
    if (!file || !same) return;
    filePiece.resize(piece.size());
    same = ReadFull(*file, filePiece) == piece.size() && std::equal(piece.begin(), piece.end(), filePiece.begin());
  });
  uint8_t more;
  if (file && same) same = file->Read(&more, 1) == 0;

  rebuilt.BeginEntry(i);
  uint64_t newSize = content.Size();
  if (content.StoredStreamReusable() && same) {
    rebuilt.Append(StoredStream(archive.bytes, archive.table[i]));
  } else if (file && !same) {
    // A file too large for the record is refused before it is compressed, and
    // no more is read than the file held when it was found.
    rebuilt.CheckNewSize(i, content.Size(), *fileSize);
    platform::FileReader again(fileName);
    DeflateInto deflate(rebuilt);
    newSize = 0;
    for (size_t n; newSize < *fileSize; newSize += n) {
      filePiece.resize(static_cast<size_t>(std::min<uint64_t>(kFilePiece, *fileSize - newSize)));
      if ((n = ReadFull(again, filePiece)) == 0) break;
      deflate(std::span(filePiece).first(n));
    }
    deflate.Finish();
  } else {
    LargeEntry again(archive, i);
    DeflateInto deflate(rebuilt);
    again.ForEachPiece(deflate);
    deflate.Finish();
  }
  rebuilt.EndEntry(content.Size(), newSize);
  Rethrow(content.InflateError());
  return file && !same;
}

}  // namespace

// Workers inflate each entry, build its new content and deflate it unless it
// is the content the entry had; this thread prints and appends the streams in
// table order to a temporary file that becomes the rebuilt archive only when
// every entry is done, so a failure leaves no file behind.
OperationResult ImportArchive(const std::string& archivePath, const std::string& folder, Console& console,
                              unsigned workers) {
  const std::optional<OpenedArchive> archive = OpenArchive(
      archivePath, "Importing files from " + FilePart(folder) + " to " + FilePart(archivePath) + "...", console);
  if (!archive) return OperationResult::Refused;
  // An archive without entries takes nothing from the folder, and its export
  // makes none.
  if (!archive->table.empty()) CheckImportFolder(folder);

  const std::vector<ArcEntry>& table = archive->table;
  ArcWriter rebuilt(archivePath + ".NEW", archive->bytes, table);
  InputFolder input(folder);
  std::vector<Inflater> inflaters(workers);
  std::vector<Deflater> deflaters(workers);
  std::vector<ByteBuffer> spare(workers);  // each worker's content buffer, kept from entry to entry
  const std::string count = std::to_string(table.size());
  std::vector<EntryFile> entryFiles(table.size());
  size_t changed = 0;
  RunInOrder<RebuiltEntry>(
      table.size(), workers, kInFlightBudget,
      [&](size_t i, unsigned worker) {
        RebuiltEntry entry;
        EntryContent content = InflateEntry(inflaters[worker], *archive, i, std::move(spare[worker]));
        if (content.large) {
          entry.large = true;
          spare[worker] = std::move(content.bytes);
          return entry;
        }
        entry.inflateError = content.inflateError;
        entry.oldSize = content.bytes.size();
        entry.extension = ThreeByteExtension(content.bytes);
        try {
          const std::string base = JoinEntryPath(folder, table[i].name);
          CheckEntryFile(table[i].name, FileSuffix(KindOf(content.bytes), content.bytes));
          // A file too large to hold is read in pieces in the entry's turn.
          const ImportFile importFile = FindImportFile(content.bytes, base, input);
          entry.file = importFile.path;
          if (importFile.size && *importFile.size > kLargeContent) {
            entry.large = true;
            spare[worker] = std::move(content.bytes);
            return entry;
          }
          std::optional<ByteBuffer> file;
          if (importFile.size) file = ImportEntry(content.bytes, importFile.path);
          const std::span<const uint8_t> newContent = file ? *file : std::span<const uint8_t>(content.bytes);
          entry.newSize = newContent.size();
          // An entry whose content stays as it was keeps its stored stream:
          // nothing to deflate, and the new archive differs from the old one
          // only where something was edited.
          entry.changed = file && !std::ranges::equal(newContent, std::span<const uint8_t>(content.bytes));
          entry.keepsStored = content.storedStreamReusable && !entry.changed;
          if (!entry.keepsStored) deflaters[worker].Deflate(newContent, entry.stream);
        } catch (...) {
          entry.loadError = std::current_exception();
        }
        spare[worker] = std::move(content.bytes);
        return entry;
      },
      [&](size_t i, RebuiltEntry& entry) {
        rebuilt.CheckRoom();
        std::optional<LargeEntry> large;
        if (entry.large) {
          large.emplace(*archive, i);
          entry.extension = ThreeByteExtension(large->Head());
          if (entry.file.empty())
            entry.file = JoinEntryPath(folder, table[i].name) + FileSuffix(KindOf(large->Head()), large->Head());
        }
        entryFiles[i] = {table[i].name, std::move(entry.file)};
        console.WriteLine("Importing " + std::to_string(i + 1) + "|" + count + " = " + table[i].name + "." +
                          LowerAscii(entry.extension));
        Rethrow(entry.loadError);
        if (large) {
          changed += RebuildLarge(*archive, i, JoinEntryPath(folder, table[i].name), input, rebuilt, *large) ? 1 : 0;
          return;
        }
        changed += entry.changed ? 1 : 0;
        rebuilt.AddEntry(i, entry.keepsStored ? StoredStream(archive->bytes, table[i]) : entry.stream, entry.oldSize,
                         entry.newSize);
        Rethrow(entry.inflateError);
      },
      [](const RebuiltEntry& entry) { return static_cast<int64_t>(entry.stream.size()); });
  rebuilt.Commit();
  WarnAboutStrayFiles(folder, entryFiles, {archivePath, archivePath + ".NEW"}, console);
  console.WriteLine("Wrote " + ShownPath(archivePath + ".NEW") + ": " + std::to_string(changed) + " of " + count +
                    (table.size() == 1 ? " entry" : " entries") + " changed");
  console.WriteLine("Done.");
  console.WriteLine("");
  return OperationResult::Done;
}

}  // namespace korvath
