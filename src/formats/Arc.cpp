/*
 * Reads the table of an ARC archive and writes a rebuilt archive in one forward pass plus a final
 * patch. The header check yields a count, the count drives the table read, and the resulting
 * entries serve both to locate the stored streams and to seed the writer. The writer keeps its own
 * copy of the table and a running total of bytes written; that total becomes each entry's offset,
 * so whatever precedes the first entry must go through the writer too. Finish comes last, because
 * only then are the sizes and offsets of all entries known.
 */
#include "formats/Arc.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "util/ByteReader.h"
#include "util/Text.h"
#include "util/Error.h"

namespace korvath {

namespace {

constexpr uint32_t kMagic = 0x00435241;  // "ARC" and a zero byte
constexpr uint16_t kVersion = 7;
constexpr size_t kHeaderSize = kArcHeaderSize;
constexpr size_t kRecordSize = 80;
// ZSize, the +72 field and Offset follow one another from here and fill the record: 68 + 3 * 4 =
// 80.
constexpr size_t kZSizeField = 68;

// True when one level of the name, between "\" or "/" delimiters or at either end, is "..".
bool HasParentLevel(std::string_view name) {
  // Whole levels are compared, so "a/../b" is caught and "a..b" passes. After a trailing
  // delimiter, start equals the name's length, which substr still accepts and returns as an empty
  // level.
  for (size_t start = 0;;) {
    const size_t end = name.find_first_of("\\/", start);
    if (name.substr(start, end == std::string_view::npos ? end : end - start) == "..") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

}  // namespace

std::optional<int32_t> ReadArcHeader(std::span<const uint8_t> file) {
  ByteReader in(file);
  // Both are read before either is compared.
  const uint32_t magic = in.ReadU32();
  const uint16_t version = in.ReadU16();
  if (magic != kMagic || version != kVersion) return std::nullopt;
  // For example, 0x8000 gives -32768, which ReadEntryTable then rejects.
  return static_cast<int16_t>(in.ReadU16());  // a count with its top bit set reads as negative
}

// Meaningful only after ReadArcHeader has returned nothing: with a matching magic it blames the
// version without comparing it.
std::string ArcRefusalReason(std::span<const uint8_t> file) {
  ByteReader in(file);
  const uint32_t magic = in.ReadU32();
  const uint16_t version = in.ReadU16();
  if (magic != kMagic) return "does not start with \"ARC\" and a zero byte: it is no ARC archive";
  return "is an ARC archive of version " + std::to_string(version) + "; only version " + std::to_string(kVersion) +
         " is read";
}

std::vector<ArcEntry> ReadEntryTable(std::span<const uint8_t> file, int32_t count) {
  if (count < 0) throw Error("Range check error");
  std::vector<ArcEntry> table(static_cast<size_t>(count));
  for (size_t i = 0; i < table.size(); ++i) {
    ArcEntry& entry = table[i];
    // Both the start and the length are clamped to the file, since subspan and first have
    // undefined behaviour beyond the end.
    const size_t record = kHeaderSize + kRecordSize * i;
    // A name may run on past its 64 bytes, but not out of its record: one that
    // did could run through the rest of the file. A table cut short by the end
    // of the file fails when ZSize is read.
    const auto recordBytes = file.subspan(std::min(record, file.size())).first(
        std::min(kRecordSize, file.size() - std::min(record, file.size())));
    const auto zero = std::find(recordBytes.begin(), recordBytes.end(), uint8_t{0});
    if (zero == recordBytes.end() && recordBytes.size() == kRecordSize)
      throw Error("The name of entry " + std::to_string(i + 1) + " does not end inside its record");
    entry.name = DecodeUtf8(recordBytes.first(static_cast<size_t>(zero - recordBytes.begin())));
    ByteReader in(file, record + kZSizeField);
    entry.zsize = in.ReadI32();
    entry.sizeField = in.ReadU32();
    entry.offset = in.ReadI32();
    if (HasParentLevel(entry.name))
      throw Error("Refused entry name \"" + entry.name + "\": a \"..\" level would leave the folder");
  }
  return table;
}

StoredRange StoredRangeOf(const ArcEntry& entry, uint64_t fileSize) {
  // The offset is ignored here, even a negative one.
  if (entry.zsize <= 0) return {0, fileSize};
  const StoredRange range{static_cast<uint64_t>(entry.offset), static_cast<uint64_t>(entry.zsize)};
  // The size is compared with what remains after the offset, so no sum can overflow: in a file of
  // 1000 bytes, offset 900 with size 200 fails because 200 > 100.
  if (entry.offset < 0 || range.offset > fileSize || range.size > fileSize - range.offset)
    throw Error(kReadErrorMessage);
  return range;
}

uint64_t HeaderRegionSize(const std::vector<ArcEntry>& table, uint64_t fileSize) {
  const int64_t firstOffset = table.empty() ? 0 : table[0].offset;
  if (firstOffset <= 0) return fileSize;
  // With two entries the table ends at 8 + 80 * 2 = 168, so a first offset of 100 is refused and
  // 168 is the lowest accepted.
  if (static_cast<uint64_t>(firstOffset) < HeaderAndTableSize(table.size()))
    throw Error("The entry table reaches into the data of the first entry; the archive cannot be rebuilt");
  if (static_cast<uint64_t>(firstOffset) > fileSize) throw Error(kReadErrorMessage);
  return static_cast<uint64_t>(firstOffset);
}

size_t ContentSizeHint(const ArcEntry& entry) { return entry.sizeField & kSizeFieldMask; }

ArcWriter::ArcWriter(RewritableSink& out, std::span<const uint8_t> headerAndTable,
                     const std::vector<ArcEntry>& table)
    : out_(out), table_(table) {
  HeaderRegionSize(table, UINT64_MAX);  // refuses a table that reaches into the data
  const auto bytes = ByteReader(headerAndTable).ReadBytes(HeaderAndTableSize(table.size()));
  headerAndTable_.assign(bytes.begin(), bytes.end());
  // Going through Write counts these bytes in size_, so offsets are measured from the start of the
  // output.
  Write(headerAndTable_);
}

void ArcWriter::CheckRoom() const {
  // A total of exactly 2147483647 still passes, as it fits a signed 32-bit offset.
  if (size_ > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    throw Error("The rebuilt archive would be larger than 2 GB, which its offsets cannot address");
}

void ArcWriter::BeginEntry(size_t i) {
  CheckRoom();
  entry_ = i;
  // Must be set before the entry's first byte is written: EndEntry derives the stored length from
  // it.
  table_[i].offset = static_cast<int32_t>(size_);
}

void ArcWriter::AddEntry(size_t i, std::span<const uint8_t> stream, uint64_t oldSize, uint64_t newSize) {
  BeginEntry(i);
  Write(stream);
  EndEntry(oldSize, newSize);
}

void ArcWriter::Write(std::span<const uint8_t> piece) {
  out_.Write(piece);
  size_ += piece.size();
}

void ArcWriter::CheckNewSize(size_t i, uint64_t oldSize, uint64_t newSize) const {
  const ArcEntry& entry = table_[i];
  // The field keeps 29 bits of the size: a larger one would be told wrong.
  if ((entry.sizeField & kSizeFieldMask) == oldSize && newSize > kSizeFieldMask)
    throw Error("The new content of entry \"" + entry.name + "\" is " + std::to_string(newSize) +
                " bytes; its record can tell sizes below 512 MiB only");
}

void ArcWriter::EndEntry(uint64_t oldSize, uint64_t newSize) {
  CheckNewSize(entry_, oldSize, newSize);
  ArcEntry& entry = table_[entry_];
  // Decided before sizeField is changed below, as the comparison needs the old value.
  const bool sizeFieldFollows = (entry.sizeField & kSizeFieldMask) == oldSize;
  const uint64_t zsize = size_ - static_cast<uint64_t>(entry.offset);
  if (zsize > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    throw Error("The rebuilt archive would be larger than 2 GB, which its offsets cannot address");
  entry.zsize = static_cast<int32_t>(zsize);
  // The flag bits survive: 0x20000064 with an old size of 100 and a new size of 300 becomes
  // 0x2000012C.
  if (sizeFieldFollows)
    entry.sizeField = (entry.sizeField & ~kSizeFieldMask) | (static_cast<uint32_t>(newSize) & kSizeFieldMask);
}

void ArcWriter::Finish() {
  ByteWriter out(headerAndTable_);
  for (size_t i = 0; i < table_.size(); ++i) {
    // For entry 0 this is 8 + 68 = 76, so its three fields go to 76, 80 and 84; names and the +64
    // field keep their input bytes.
    const size_t record = kHeaderSize + kRecordSize * i + kZSizeField;
    out.PutI32(record, table_[i].zsize);
    out.PutU32(record + 4, table_[i].sizeField);
    out.PutI32(record + 8, table_[i].offset);
  }
  out_.WriteAt(0, headerAndTable_);
}

}  // namespace korvath
