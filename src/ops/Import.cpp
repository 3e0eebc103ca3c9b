#include "ops/Operations.h"

#include <algorithm>
#include <vector>

#include "formats/EntryKinds.h"
#include "ops/OpenArchive.h"
#include "util/Paths.h"
#include "util/Text.h"

namespace korvath {

namespace {

// One entry rebuilt by a worker, waiting to be appended.
struct RebuiltEntry {
  ByteBuffer stream;          // the new zlib stream
  bool keepsStored = false;   // or the stored stream, taken over as it is
  uint64_t oldSize = 0, newSize = 0;
  std::string extension;  // the old content's three-byte extension, for the line
  std::exception_ptr inflateError, loadError;
};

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

  const std::vector<ArcEntry>& table = archive->table;
  ArcWriter rebuilt(archivePath + ".NEW", archive->bytes, table);
  std::vector<Inflater> inflaters(workers);
  std::vector<Deflater> deflaters(workers);
  std::vector<ByteBuffer> spare(workers);  // each worker's content buffer, kept from entry to entry
  const std::string count = std::to_string(table.size());
  RunInOrder<RebuiltEntry>(
      table.size(), workers, kInFlightBudget,
      [&](size_t i, unsigned worker) {
        RebuiltEntry entry;
        EntryContent content = InflateEntry(inflaters[worker], *archive, i, std::move(spare[worker]));
        entry.inflateError = content.inflateError;
        entry.oldSize = content.bytes.size();
        entry.extension = ThreeByteExtension(content.bytes);
        try {
          const std::optional<ByteBuffer> file = ImportEntry(content.bytes, JoinEntryPath(folder, table[i].name));
          const std::span<const uint8_t> newContent = file ? *file : std::span<const uint8_t>(content.bytes);
          entry.newSize = newContent.size();
          // An entry whose content stays as it was keeps its stored stream:
          // nothing to deflate, and the new archive differs from the old one
          // only where something was edited.
          entry.keepsStored = content.storedStreamReusable &&
                              (!file || std::ranges::equal(newContent, std::span<const uint8_t>(content.bytes)));
          if (!entry.keepsStored) deflaters[worker].Deflate(newContent, entry.stream);
        } catch (...) {
          entry.loadError = std::current_exception();
        }
        spare[worker] = std::move(content.bytes);
        return entry;
      },
      [&](size_t i, RebuiltEntry& entry) {
        rebuilt.CheckRoom();
        console.WriteLine("Importing " + std::to_string(i + 1) + "|" + count + " = " + table[i].name + "." +
                          LowerAscii(entry.extension));
        Rethrow(entry.loadError);
        rebuilt.AddEntry(i, entry.keepsStored ? StoredStream(archive->bytes, table[i]) : entry.stream, entry.oldSize,
                         entry.newSize);
        Rethrow(entry.inflateError);
      },
      [](const RebuiltEntry& entry) { return static_cast<int64_t>(entry.stream.size()); });
  rebuilt.Commit();
  console.WriteLine("Done.");
  console.WriteLine("");
  return OperationResult::Done;
}

}  // namespace korvath
