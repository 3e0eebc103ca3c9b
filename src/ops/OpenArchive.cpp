/*
 * Reads and checks the header first; with a count above 0 it then reads again from offset 0, so
 * that one buffer holds header and table together. A refused header gives an empty result after
 * its message, while a file that ends within the header, or patterns that match nothing, throw.
 * Later content is read on demand: Pieces and CopyTo walk a range through Read in steps of
 * readPiece.
 */
#include "ops/OpenArchive.h"

#include <algorithm>
#include <memory>

#include "ops/EntryPatterns.h"
#include "util/Error.h"

namespace korvath {

namespace {

// No entry matched any pattern: nothing would be written, which must not pass
// as success.
std::string NoMatchMessage(const std::string& path, const std::vector<std::string>& patterns) {
  std::string quoted;
  // Patterns a, b and c come out as "a", "b" or "c"; a single one gets no separator.
  for (size_t k = 0; k < patterns.size(); ++k)
    quoted += (k == 0 ? "" : k + 1 == patterns.size() ? " or " : ", ") + ("\"" + patterns[k] + "\"");
  return "No entry of \"" + path + "\" matches " + quoted + "; -l <File.arc> lists the entries";
}

}  // namespace

void OpenedArchive::Read(StoredRange range, ByteBuffer& buffer) const {
  buffer.resize(static_cast<size_t>(range.size));
  file->ReadAt(range.offset, buffer);
}

InflateStream::Source OpenedArchive::Pieces(StoredRange range) const {
  auto piece = std::make_shared<ByteBuffer>();
  // The source keeps a pointer to this object, which must stay in place while the source is used.
  // Each call refills the same buffer, so a span lasts only until the next call. With 1 MiB
  // pieces, 2.5 MiB come as 1, 1 and 0.5 MiB, then an empty span that ends the input.
  return [this, range, piece, done = uint64_t{0}]() mutable {
    const uint64_t size = std::min<uint64_t>(readPiece, range.size - done);
    Read({range.offset + done, size}, *piece);
    done += size;
    return std::span<const uint8_t>(*piece);
  };
}

void OpenedArchive::CopyTo(StoredRange range, ByteSink& out) const {
  ByteBuffer piece;
  for (uint64_t done = 0; done < range.size; done += piece.size()) {
    Read({range.offset + done, std::min<uint64_t>(readPiece, range.size - done)}, piece);
    out.Write(piece);
  }
}

void OpenedArchive::CheckUnchanged() const {
  if (file->Changed())
    throw Error("The archive \"" + Path() +
                "\" was changed by another program while it was read; run again once nothing else writes it");
}

std::optional<OpenedArchive> OpenArchive(const std::string& path, const RunSettings& settings,
                                         const std::string& announcement, Console& console,
                                         const std::vector<std::string>& patterns) {
  OpenedArchive archive;
  // With a piece of 0, Pieces would end at once and CopyTo would never advance.
  archive.readPiece = std::max<size_t>(settings.readPiece, 1);
  archive.file = std::make_unique<const platform::RandomAccessFile>(path);
  const uint64_t size = archive.file->Size();
  archive.Read({0, std::min<uint64_t>(size, kArcHeaderSize)}, archive.headerAndTable);
  console.WriteLine(announcement);
  console.WriteLine("");

  std::optional<int32_t> count;
  try {
    count = ReadArcHeader(archive.headerAndTable);
  } catch (const Error&) {
    // The file ends before the magic, the version or the count.
    throw Error("\"" + path + "\" is not an ARC archive: it holds " + std::to_string(size) +
                (size == 1 ? " byte" : " bytes") + ", fewer than the " + std::to_string(kArcHeaderSize) +
                " of the header");
  }
  if (!count) {
    console.WriteLine("This is not a valid ARC file. Aborting...");
    const std::string reason = "\"" + path + "\" " + ArcRefusalReason(archive.headerAndTable) + ".";
    console.WriteLine(reason);
    console.Finished(reason, true);
    return std::nullopt;
  }
  // A table that the file cuts short is read as far as it goes, and refused
  // where it ends.
  if (*count > 0)
    archive.Read({0, std::min<uint64_t>(size, HeaderAndTableSize(static_cast<size_t>(*count)))},
                 archive.headerAndTable);
  // A negative count comes here even with patterns: it is printed as it stands, but reported to
  // EntriesCounted as 0. The count line precedes the table, so it is already printed if reading
  // the table fails.
  if (patterns.empty() || *count < 0) {
    console.WriteLine("File Count: " + std::to_string(*count));
    console.WriteLine("");
    console.EntriesCounted(static_cast<size_t>(std::max(*count, 0)));
    archive.table = ReadEntryTable(archive.headerAndTable, *count);
    return archive;
  }
  std::vector<ArcEntry> table = ReadEntryTable(archive.headerAndTable, *count);
  // archive.table is still empty here, so the full table is passed beside the archive.
  const ChosenEntries chosen = ChooseEntries(archive, table, patterns);
  console.WriteLine("File Count: " + std::to_string(chosen.entries.size()) + " of " + std::to_string(*count));
  console.WriteLine("");
  console.EntriesCounted(chosen.entries.size());
  if (chosen.entries.empty()) throw Error(NoMatchMessage(path, patterns));
  for (const std::string& pattern : chosen.unmatched)
    console.WriteError("Warning: No entry matches the pattern \"" + pattern + "\"");
  // The indices refer to the full table; from here on an entry's index is its place among the
  // chosen ones.
  for (const size_t i : chosen.entries) archive.table.push_back(std::move(table[i]));
  return archive;
}

}  // namespace korvath
