// The ARC archive: an 8-byte header, a table of 80-byte entry records, and the
// entries' zlib streams. Reading the table, finding an entry's stored stream,
// and writing a rebuilt archive whose table follows the new streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/TempFiles.h"

namespace korvath {

// The bits of the +72 field that hold the inflated size: sizes below 512 MiB.
inline constexpr uint32_t kSizeFieldMask = 0x1FFFFFFF;

// One record of the entry table. The field at +64 is not interpreted: a
// rebuild carries it over with the header region.
struct ArcEntry {
  std::string name;        // +0: the path inside the archive, zero-terminated UTF-8
  int32_t zsize = 0;       // +68: length of the stored zlib stream
  uint32_t sizeField = 0;  // +72: the inflated size in its low 29 bits, flags above
  int32_t offset = 0;      // +76: where the stored stream starts in the file
};

// The entry count of an archive whose magic ("ARC" and a zero byte) and
// version (7) are right; nothing when they are not. Fails with
// "Stream read error" when the file ends before the magic, the version or,
// for a right one, the count.
std::optional<int32_t> ReadArcHeader(std::span<const uint8_t> file);
// Why ReadArcHeader refuses a file whose magic and version are there, as
// words that follow the file's name.
std::string ArcRefusalReason(std::span<const uint8_t> file);
// The length of the header: a shorter file is no archive.
inline constexpr size_t kArcHeaderSize = 8;

// The count records after the header. A negative count fails with
// "Range check error"; a name ends at the first zero byte from the record's
// start, wherever that is. A name with a ".." level is refused.
std::vector<ArcEntry> ReadEntryTable(std::span<const uint8_t> file, int32_t count);

// An entry's zlib stream: its ZSize bytes at its Offset, or the whole file when
// ZSize is 0 or less. Fails with "Stream read error" when the bytes are not there.
std::span<const uint8_t> StoredStream(std::span<const uint8_t> file, const ArcEntry& entry);

// The entry's inflated size as the +72 field gives it (a hint only).
size_t ContentSizeHint(const ArcEntry& entry);

// Writes the archive rebuilt from `input`, entry by entry in table order, to a
// temporary file that takes the name `path` only on Commit. The header region
// (every byte before the first entry's data: header, table and anything after
// it) is copied as it is; the table's ZSize, +72 and Offset are patched at the
// end. Entries follow one another with no gap.
class ArcWriter {
 public:
  // Fails when the table reaches into the first entry's data.
  ArcWriter(const std::string& path, std::span<const uint8_t> input, const std::vector<ArcEntry>& table);

  // Before each entry: fails when its offset would not fit the table's 32 bits.
  void CheckRoom() const;
  // Appends entry i's new zlib stream. The +72 field follows a change of size
  // when it held the old size, and is kept byte for byte otherwise.
  void AddEntry(size_t i, std::span<const uint8_t> stream, uint64_t oldSize, uint64_t newSize);
  // The same for a stream that comes in pieces: BeginEntry, Append for each
  // piece, then EndEntry with the sizes.
  void BeginEntry(size_t i);
  void Append(std::span<const uint8_t> piece);
  void EndEntry(uint64_t oldSize, uint64_t newSize);
  // Fails as EndEntry would for these sizes, so that new content too large
  // for entry i's record is refused before it is compressed.
  void CheckNewSize(size_t i, uint64_t oldSize, uint64_t newSize) const;
  // Writes the patched table and gives the file its name.
  void Commit();

 private:
  platform::FileWriter file_;
  ByteBuffer headerRegion_;  // written first, and again with the patched table
  std::vector<ArcEntry> table_;
  size_t entry_ = 0;  // the entry being appended
};

}  // namespace korvath
