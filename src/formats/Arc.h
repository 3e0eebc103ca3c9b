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

#include "util/ByteBuffer.h"
#include "util/ByteSink.h"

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

// Where an entry's zlib stream lies in the file: its ZSize bytes at its
// Offset, or the whole file when ZSize is 0 or less. Fails with "Stream read
// error" when those bytes are not all within the file's size.
struct StoredRange {
  uint64_t offset = 0, size = 0;
};
StoredRange StoredRangeOf(const ArcEntry& entry, uint64_t fileSize);

// The header region of an archive: every byte before the first entry's data
// (header, table and anything after it), or the whole file when that offset
// is 0 or less or there is no entry. Fails when the table reaches into the
// first entry's data.
uint64_t HeaderRegionSize(const std::vector<ArcEntry>& table, uint64_t fileSize);
// The bytes of the header and the count records of the table.
inline size_t HeaderAndTableSize(size_t count) { return kArcHeaderSize + 80 * count; }

// The entry's inflated size as the +72 field gives it (a hint only).
size_t ContentSizeHint(const ArcEntry& entry);

// Writes the archive rebuilt from an input archive to a sink, entry by entry
// in table order. The header region comes first, as it is: the constructor
// writes the header and table, and the caller writes what follows them up to
// HeaderRegionSize before the first entry. Finish writes the header and table
// again over the output's first bytes, with the table's ZSize, +72 and Offset
// patched to the new streams; until then the output is no archive. Entries
// follow one another with no gap.
class ArcWriter final : public ByteSink {
 public:
  // headerAndTable: the input's first HeaderAndTableSize(table.size()) bytes.
  // Fails when the table reaches into the first entry's data.
  ArcWriter(RewritableSink& out, std::span<const uint8_t> headerAndTable, const std::vector<ArcEntry>& table);

  // Before each entry: fails when its offset would not fit the table's 32 bits.
  void CheckRoom() const;
  // Entry i's new zlib stream, whole or in pieces: BeginEntry, Write for each
  // piece, then EndEntry with the content's old and new sizes. The +72 field
  // follows a change of size when it held the old size, and is kept byte for
  // byte otherwise.
  void BeginEntry(size_t i);
  using ByteSink::Write;
  void Write(std::span<const uint8_t> piece) override;
  void EndEntry(uint64_t oldSize, uint64_t newSize);
  // The three steps for a whole stream.
  void AddEntry(size_t i, std::span<const uint8_t> stream, uint64_t oldSize, uint64_t newSize);
  // Fails as EndEntry would for these sizes, so that new content too large
  // for entry i's record is refused before it is compressed.
  void CheckNewSize(size_t i, uint64_t oldSize, uint64_t newSize) const;
  // After the last entry: writes the patched header and table.
  void Finish();

 private:
  RewritableSink& out_;
  uint64_t size_ = 0;  // bytes written so far
  ByteBuffer headerAndTable_;
  std::vector<ArcEntry> table_;
  size_t entry_ = 0;  // the entry being appended
};

}  // namespace korvath
