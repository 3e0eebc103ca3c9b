// The ARC archive: header checks, the count line, the entry table and its
// refusals, the stored streams, and the writer of a rebuilt archive.
#include "formats/Arc.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TestUtil.h"
#include "ops/OpenArchive.h"
#include "util/Files.h"
#include "util/Text.h"

namespace korvath {
namespace {

using test::ArcHeader;
using test::ArcRecord;
using test::Bytes;
using test::Concat;
using test::Lines;

struct Opened {
  std::optional<OpenedArchive> archive;
  std::string error;
  test::RecordingConsole console;
  std::string path;    // the file opened, gone with its folder
  std::string quoted;  // its path in quotes, as messages name it
};

// Opens the bytes as an archive file the way the operations do.
std::unique_ptr<Opened> Open(const Bytes& file) {
  test::TempDir dir;
  auto o = std::make_unique<Opened>();
  o->path = dir / "x.arc";
  o->quoted.append("\"").append(o->path).append("\"");
  test::WriteFileBytes(o->path, file);
  o->error = test::ErrorOf([&] { o->archive = OpenArchive(o->path, {}, "Announce", o->console); });
  return o;
}

// The refusal's line is followed by one that names the file and says why.
TEST(ArcOpen, RefusesWrongMagicOrVersion) {
  const std::string noMagic = "does not start with \"ARC\" and a zero byte: it is no ARC archive.";
  const struct {
    Bytes file;
    std::string why;
  } refused[] = {
      {ArcHeader(0, 8), "is an ARC archive of version 8; only version 7 is read."},
      {ArcHeader(0, 0x0107), "is an ARC archive of version 263; only version 7 is read."},
      {{'A', 'R', 'C', 'X', 7, 0, 0, 0}, noMagic},  // fourth magic byte not zero
      {{'a', 'r', 'c', 0, 7, 0, 0, 0}, noMagic},
      {{'a', 'r', 'c', 0, 7, 0}, noMagic},  // refused before the count is needed
  };
  for (const auto& [file, why] : refused) {
    EXPECT_EQ(ReadArcHeader(file), std::nullopt);
    auto o = Open(file);
    EXPECT_FALSE(o->archive);
    EXPECT_EQ(o->error, "");
    EXPECT_EQ(o->console.lines,
              (Lines{"Announce", "", "This is not a valid ARC file. Aborting...", o->quoted + " " + why}));
  }
}

// A file that ends within the header fails with its name and size.
TEST(ArcOpen, ShortFilesFailWithTheirName) {
  const Bytes shortFiles[] = {{}, {'A'}, {'A', 'R', 'C'}, {'a', 'r', 'c', 0, 7}, {'A', 'R', 'C', 0, 7, 0, 1}};
  for (const Bytes& file : shortFiles) {
    EXPECT_EQ(test::ErrorOf([&] { ReadArcHeader(file); }), "Stream read error") << file.size();
    auto o = Open(file);
    EXPECT_EQ(o->error, o->quoted + " is not an ARC archive: it holds " + std::to_string(file.size()) +
                            (file.size() == 1 ? " byte" : " bytes") + ", fewer than the 8 of the header");
    EXPECT_EQ(o->console.lines, (Lines{"Announce", ""}));
  }
}

TEST(ArcOpen, CountZeroAndNegative) {
  auto empty = Open(ArcHeader(0));
  ASSERT_TRUE(empty->archive);
  EXPECT_EQ(empty->console.lines, (Lines{"Announce", "", "File Count: 0", ""}));
  EXPECT_TRUE(empty->archive->table.empty());

  auto negative = Open(ArcHeader(0xFFFF));
  EXPECT_EQ(negative->console.lines, (Lines{"Announce", "", "File Count: -1", ""}));
  EXPECT_EQ(negative->error, "Range check error");
}

TEST(ArcTable, ReadsRecords) {
  auto o = Open(Concat({ArcHeader(3), ArcRecord(test::ToBytes("a\\b\\c.x"), 10, 248),
                        ArcRecord(test::ToBytes("m"), 0xFFFFFFFF, 0xFFFFFFFF, 0, 0xDEADBEEF),
                        ArcRecord(Bytes(64, 'n'), 5, 6)}));
  ASSERT_TRUE(o->archive) << o->error;
  EXPECT_EQ(o->console.lines, (Lines{"Announce", "", "File Count: 3", ""}));
  const auto& t = o->archive->table;
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].name, "a\\b\\c.x");
  EXPECT_EQ(t[0].zsize, 10);
  EXPECT_EQ(t[0].offset, 248);
  EXPECT_EQ(t[0].sizeField, 0x22222222u);
  EXPECT_EQ(t[1].zsize, -1);
  EXPECT_EQ(t[1].offset, -1);
  EXPECT_EQ(t[1].sizeField, 0xDEADBEEFu);
  EXPECT_EQ(ContentSizeHint(t[1]), 0x1EADBEEFu);  // the low 29 bits
  // No zero byte in the 64-byte field: the name runs on through +64 (11 11 11 11)
  // and the ZSize byte 05 up to the first zero byte.
  EXPECT_EQ(t[2].name, std::string(64, 'n') + "\x11\x11\x11\x11\x05");
}

TEST(ArcTable, LargestCountIsRead) {
  Bytes file = ArcHeader(0x7FFF);
  file.resize(8 + 80 * 0x7FFF, 0);
  auto o = Open(file);
  ASSERT_TRUE(o->archive) << o->error;
  EXPECT_EQ(o->archive->table.size(), 32767u);
}

TEST(ArcTable, Errors) {
  const struct {
    const char* name;
    Bytes file;
    std::string error;
  } cases[] = {
      {"cut-short UTF-8", Concat({ArcHeader(1), ArcRecord({0xC3}, 1, 2)}), kNoMappingMessage},
      {"table past the end", Concat({ArcHeader(2), ArcRecord(test::ToBytes("a"), 1, 2)}), "Stream read error"},
      {"record cut short", Concat({ArcHeader(1), Bytes{'a', 0, 0}}), "Stream read error"},
      // No zero byte in all 80 bytes of the record: the name would run on
      // through the next records, so the table is refused at once.
      {"name without an end", Concat({ArcHeader(2), ArcRecord(test::ToBytes("a"), 1, 2), Bytes(80, 'n'), Bytes(64, 0)}),
       "The name of entry 2 does not end inside its record"},
  };
  for (const auto& c : cases) EXPECT_EQ(Open(c.file)->error, c.error) << c.name;
}

TEST(ArcTable, NamesWithParentLevelsAreRefused) {
  const char* refused[] = {"..", "..\\x", "a\\..", "a\\..\\..\\b", "a/../b", "../x", "a\\../b"};
  const char* accepted[] = {"..b", "a\\..b\\c", "b..", "a\\...\\c", ".\\x"};
  for (const char* name : refused) {
    const Bytes file = Concat({ArcHeader(1), ArcRecord(test::ToBytes(name), 1, 88)});
    EXPECT_EQ(test::ErrorOf([&] { ReadEntryTable(file, 1); }),
              std::string("Refused entry name \"") + name + "\": a \"..\" level would leave the folder");
  }
  for (const char* name : accepted) {
    const Bytes file = Concat({ArcHeader(1), ArcRecord(test::ToBytes(name), 1, 88)});
    EXPECT_EQ(test::ErrorOf([&] { ReadEntryTable(file, 1); }), "") << name;
  }
}

TEST(ArcOpen, RefusedArchiveThroughTheProgram) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "bad.arc", ArcHeader(0, 8));
  std::string why = "\"";
  why.append(dir / "bad.arc").append("\" is an ARC archive of version 8; only version 7 is read.");
  const test::RunResult r = test::Run({"-e", dir / "bad.arc", dir / "out"});
  EXPECT_EQ(r.Lines(), test::WithBanner({"Exporting files from bad.arc to out...", "",
                                         "This is not a valid ARC file. Aborting...",
                                         why,
                                         "",
                                         "Usage: [option] <File.arc> <OutputFolder>", "Options: -e = Export Files",
                                         "         -i = Import Files", "         -h = This Help", ""}));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(test::ListFiles(dir.path()), std::vector<std::string>{"bad.arc"});
}

// An entry's stored stream: ZSize bytes at Offset, or the whole file for a
// ZSize of 0 or less.
TEST(ArcStoredStream, TakesZSizeBytesAtOffset) {
  const auto stored = [](int32_t zsize, int32_t offset) {
    ArcEntry entry;
    entry.zsize = zsize;
    entry.offset = offset;
    const StoredRange range = StoredRangeOf(entry, 100);
    return std::pair{range.offset, range.size};
  };
  EXPECT_EQ(stored(10, 88), std::pair(uint64_t{88}, uint64_t{10}));
  EXPECT_EQ(stored(12, 88), std::pair(uint64_t{88}, uint64_t{12}));
  EXPECT_EQ(stored(0, 50), std::pair(uint64_t{0}, uint64_t{100}));
  EXPECT_EQ(stored(-1, -1), std::pair(uint64_t{0}, uint64_t{100}));
  for (auto [zsize, offset] : {std::pair{13, 88}, std::pair{1, 100}, std::pair{1, -1}, std::pair{0x7FFFFFFF, 1}}) {
    EXPECT_EQ(test::ErrorOf([&] { stored(zsize, offset); }), "Stream read error") << zsize << " at " << offset;
  }
}

// A buffer whose bytes can be written over, as the rebuilt archive's file.
class RewritableBuffer final : public RewritableSink {
 public:
  using ByteSink::Write;
  void Write(std::span<const uint8_t> bytes) override { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }
  void WriteAt(uint64_t offset, std::span<const uint8_t> bytes) override {
    ASSERT_LE(offset + bytes.size(), bytes_.size());
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  const Bytes& Written() const { return bytes_; }

 private:
  Bytes bytes_;
};

// The rebuilt archive: the header region copied, the new streams one after
// another, and the table patched to them. The +72 field follows a new size
// only when it held the old one.
// The archive that `write` builds from `input`, the rest of its header
// region copied after the table as an import copies it.
template <typename Write>
Bytes Rebuilt(const Bytes& input, const std::vector<ArcEntry>& table, Write write) {
  RewritableBuffer out;
  ArcWriter writer(out, input, table);
  const size_t tableEnd = HeaderAndTableSize(table.size());
  writer.Write(std::span<const uint8_t>(input).subspan(tableEnd, HeaderRegionSize(table, input.size()) - tableEnd));
  write(writer);
  writer.Finish();
  return out.Written();
}

TEST(ArcWrite, CopiesTheHeaderRegionAndPatchesTheTable) {
  const Bytes gap = {0xA5, 0xA5, 0xA5};  // after the table, before the first entry: copied as it is
  const Bytes oldA = test::Deflate(test::ToBytes("old a")), oldB = test::Deflate(test::ToBytes("old b"));
  const uint32_t dataStart = 8 + 2 * 80 + 3;
  const Bytes input =
      Concat({ArcHeader(2),
              ArcRecord(test::ToBytes("a.txt"), static_cast<uint32_t>(oldA.size()), dataStart, 0x12345678,
                        0x40000000 | 5),  // +72: the old size and a flag
              ArcRecord(test::ToBytes("b.bin"), static_cast<uint32_t>(oldB.size()),
                        dataStart + static_cast<uint32_t>(oldA.size()), 0, 0xC0000007),  // +72: not the old size
              gap, oldA, oldB});
  const std::vector<ArcEntry> table = ReadEntryTable(input, 2);

  const Bytes newA = test::Deflate(test::ToBytes("the new content of a")), newB = test::Deflate(test::ToBytes("b"));
  const Bytes output = Rebuilt(input, table, [&](ArcWriter& writer) {
    writer.AddEntry(0, newA, 5, 20);
    writer.AddEntry(1, newB, 5, 1);
  });

  // The +72 field keeps 29 bits of the size: a new size of 512 MiB or more
  // that it would have to tell is refused, one it does not tell is not.
  RewritableBuffer ignored;
  ArcWriter large(ignored, input, table);
  EXPECT_EQ(test::ErrorOf([&] { large.AddEntry(0, newA, 5, uint64_t{1} << 29); }),
            "The new content of entry \"a.txt\" is 536870912 bytes; its record can tell sizes below 512 MiB only");
  EXPECT_EQ(test::ErrorOf([&] { large.AddEntry(1, newB, 5, uint64_t{1} << 29); }), "");

  const auto records = test::ParseArc(output);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, "a.txt");
  EXPECT_EQ(records[0].field64, 0x12345678u);
  EXPECT_EQ(records[0].field72, 0x40000000u | 20);
  EXPECT_EQ(records[0].offset, static_cast<int32_t>(dataStart));
  EXPECT_EQ(records[0].zsize, static_cast<int32_t>(newA.size()));
  EXPECT_EQ(records[0].content, test::ToBytes("the new content of a"));
  EXPECT_EQ(records[1].field72, 0xC0000007u);
  EXPECT_EQ(records[1].offset, static_cast<int32_t>(dataStart + newA.size()));
  EXPECT_EQ(records[1].content, test::ToBytes("b"));
  EXPECT_EQ(Bytes(output.begin() + 8 + 160, output.begin() + dataStart), gap);
  EXPECT_EQ(output.size(), dataStart + newA.size() + newB.size());
}

// With no entry, or a first offset of 0 or less, the whole input is the
// header region; a table that reaches into the first entry's data is refused.
TEST(ArcWrite, HeaderRegionBounds) {
  const Bytes empty = Concat({ArcHeader(0), test::ToBytes("trailing")});
  EXPECT_EQ(Rebuilt(empty, {}, [](ArcWriter&) {}), empty);

  const Bytes zeroOffset = Concat({ArcHeader(1), ArcRecord(test::ToBytes("a"), 0, 0), test::ToBytes("xy")});
  const Bytes output = Rebuilt(zeroOffset, ReadEntryTable(zeroOffset, 1),
                               [](ArcWriter& writer) { writer.AddEntry(0, test::ToBytes("zz"), 0, 0); });
  ASSERT_EQ(output.size(), zeroOffset.size() + 2);
  EXPECT_EQ(test::Get32(output, 8 + 68), 2u);                  // ZSize
  EXPECT_EQ(test::Get32(output, 8 + 76), zeroOffset.size());  // Offset

  const Bytes overlapping = Concat({ArcHeader(1), ArcRecord(test::ToBytes("a"), 1, 50), Bytes(40, 0)});
  RewritableBuffer ignored;
  EXPECT_EQ(test::ErrorOf([&] { ArcWriter(ignored, overlapping, ReadEntryTable(overlapping, 1)); }),
            "The entry table reaches into the data of the first entry; the archive cannot be rebuilt");
}

}  // namespace
}  // namespace korvath
