// Opening an archive: header checks, the count line, the entry table and its refusals.
#include <gtest/gtest.h>

#include "TestUtil.h"
#include "app/Operation.h"
#include "util/Error.h"
#include "util/StreamHelper.h"
#include "util/Text.h"

namespace korvath {
namespace {

using test::Bytes;

// An 80-byte record: name bytes (not terminated by us), ZSize and Offset.
Bytes Record(const Bytes& name, uint32_t zsize, uint32_t offset) {
  Bytes r(80, 0);
  // Longer names are cut at 64 bytes. A name of exactly 64 bytes leaves no zero byte in the field,
  // which ReadsRecords uses to make a name run on.
  std::copy(name.begin(), name.begin() + std::min<size_t>(name.size(), 64), r.begin());
  // Must hold no zero byte: a name that fills its field is read on through these four bytes, and
  // ReadsRecords expects them as 11 11 11 11 in the name.
  le32enc(&r[64], 0x11111111);  // not interpreted
  le32enc(&r[68], zsize);
  le32enc(&r[72], 0x22222222);  // not interpreted
  le32enc(&r[76], offset);
  return r;
}

// Both numbers are stored low byte first, so version 0x0107 becomes 07 01 and count 0xFFFF becomes
// FF FF.
Bytes Header(uint16_t count, uint16_t version = 7) {
  return {'A', 'R', 'C', 0, static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8),
          static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Tells three outcomes apart: ok is an opened archive, not ok with an empty error is a refusal
// told on the console, and not ok with an error is a thrown failure.
struct Opened {
  bool ok = false;
  std::string error;
  TArchive archive;
  test::TRecordingConsole console;
};

// Opens the bytes as an archive file the way the operations do.
std::unique_ptr<Opened> Open(const Bytes& file) {
  // The folder lives until this function returns, so callers look only at what was already read:
  // the table, the stream position and the console lines.
  test::TempDir dir;
  test::WriteFileBytes(dir / "x.arc", file);
  auto o = std::make_unique<Opened>();
  try {
    o->ok = OpenArchive(dir / "x.arc", "Announce", o->console, o->archive);
  } catch (const Error& e) {
    o->error = e.what();
  }
  return o;
}

// The first two lines are the announcement and the blank after it. The test through the whole
// program skips them, as its announcement differs.
const std::vector<std::string> kRefusedLines = {
    "Announce", "", "This is not a valid ARC file. Aborting...", "",
    "Usage: [option] <File.arc> <OutputFolder>", "Options: -e = Export Files",
    "         -i = Import Files", "         -h = This Help", ""};

TEST(ArchiveOpen, RefusesWrongMagicOrVersion) {
  // Version 0x0107 has 7 as its low byte, so a check of that byte alone would let it pass.
  const Bytes refused[] = {
      Header(0, 8),
      Header(0, 0x0107),
      {'A', 'R', 'C', 'X', 7, 0, 0, 0},  // fourth magic byte not zero
      {'a', 'r', 'c', 0, 7, 0, 0, 0},
  };
  for (const Bytes& file : refused) {
    auto o = Open(file);
    EXPECT_FALSE(o->ok);
    // A refusal is a false return with console lines, not an exception.
    EXPECT_EQ(o->error, "");
    EXPECT_EQ(o->console.lines, kRefusedLines);
  }
}

TEST(ArchiveOpen, ShortFilesFailWithReadError) {
  // Sizes 0, 3, 5 and 7: the file ends before or in the magic, version or count. The last one
  // lacks just the high byte of the count.
  const Bytes shortFiles[] = {{}, {'A', 'R', 'C'}, {'A', 'R', 'C', 0, 7}, {'A', 'R', 'C', 0, 7, 0, 1}};
  for (const Bytes& file : shortFiles) {
    auto o = Open(file);
    EXPECT_EQ(o->error, "Stream read error");
    EXPECT_EQ(o->console.lines, (std::vector<std::string>{"Announce", ""}));
  }
}

TEST(ArchiveOpen, CountZeroAndNegative) {
  auto empty = Open(Header(0));
  EXPECT_TRUE(empty->ok);
  EXPECT_EQ(empty->console.lines, (std::vector<std::string>{"Announce", "", "File Count: 0", ""}));
  EXPECT_TRUE(empty->archive.Table.empty());
  EXPECT_EQ(empty->archive.Stream.Position(), 8);

  // The count is a signed 16-bit number, so FF FF is -1. Its line is printed before the range
  // check fails, which is why both the line and the error are expected.
  auto negative = Open(Header(0xFFFF));
  EXPECT_EQ(negative->console.lines, (std::vector<std::string>{"Announce", "", "File Count: -1", ""}));
  EXPECT_EQ(negative->error, "Range check error");
}

TEST(ArchiveOpen, ReadsRecords) {
  auto o = Open(Cat({Header(3), Record(test::ToBytes("a\\b\\c.x"), 10, 248),
                     Record(test::ToBytes("m"), 0xFFFFFFFF, 0xFFFFFFFF),
                     Record(Bytes(64, 'n'), 5, 6)}));
  ASSERT_TRUE(o->ok) << o->error;
  const auto& t = o->archive.Table;
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].Name, "a\\b\\c.x");
  EXPECT_EQ(t[0].ZSize, 10);
  EXPECT_EQ(t[0].Offset, 248);
  EXPECT_EQ(t[1].ZSize, -1);
  EXPECT_EQ(t[1].Offset, -1);
  // No zero byte in the 64-byte field: the name runs on through +64 (11 11 11 11)
  // and the ZSize byte 05 up to the first zero byte.
  EXPECT_EQ(t[2].Name, std::string(64, 'n') + "\x11\x11\x11\x11\x05");
  // 8 + 3 * 80 = 248. The third name was read past its 64-byte field, yet the stream must end
  // right behind the table, so each record has to be taken from its own start.
  EXPECT_EQ(o->archive.Stream.Position(), 8 + 3 * 80);
  EXPECT_EQ(o->console.lines[2], "File Count: 3");
}

TEST(ArchiveOpen, LargestCountIsRead) {
  Bytes file = Header(0x7FFF);
  // 0x7FFF is the largest positive signed 16-bit count. The zero fill gives 32767 records with
  // empty names, zero sizes and zero offsets, and such records are accepted.
  file.resize(8 + 80 * 0x7FFF, 0);
  auto o = Open(file);
  ASSERT_TRUE(o->ok) << o->error;
  EXPECT_EQ(o->archive.Table.size(), 32767u);
}

TEST(ArchiveOpen, TableErrors) {
  // In the first case 0xC3 opens a two-byte UTF-8 sequence but a zero byte follows. In the last,
  // the name ends properly and the numbers after it are what cannot be read.
  struct Case {
    Bytes file;
    std::string error;
  } cases[] = {
      {Cat({Header(1), Record({0xC3}, 1, 2)}), kNoMappingMessage},      // cut-short UTF-8
      {Cat({Header(2), Record(test::ToBytes("a"), 1, 2)}), "Stream read error"},  // table past the end
      {Cat({Header(1), Bytes{'a', 0, 0}}), "Stream read error"},
  };
  for (const Case& c : cases) EXPECT_EQ(Open(c.file)->error, c.error);
}

TEST(ArchiveOpen, NamesWithParentLevelsAreRefused) {
  // A name is refused when a whole level between separators, either backslash or slash, is "..".
  // Dots that are part of a longer level, three dots and a single dot pass.
  const char* refused[] = {"..", "..\\x", "a\\..", "a\\..\\..\\b", "a/../b", "../x", "a\\../b"};
  const char* accepted[] = {"..b", "a\\..b\\c", "b..", "a\\...\\c", ".\\x"};
  for (const char* name : refused) {
    auto o = Open(Cat({Header(1), Record(test::ToBytes(name), 1, 88)}));
    EXPECT_NE(o->error.find(std::string("\"") + name + "\""), std::string::npos) << name << ": " << o->error;
  }
  // Offset 88 is 8 + 80, the very end of this file, so the one stored byte lies outside it.
  // Opening still succeeds, because stream ranges are not checked while the table is read.
  for (const char* name : accepted) EXPECT_TRUE(Open(Cat({Header(1), Record(test::ToBytes(name), 1, 88)}))->ok) << name;
}

TEST(ArchiveOpen, RefusedArchiveThroughTheProgram) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "bad.arc", Header(0, 8));
  const test::RunResult r = test::Run({"-e", dir / "bad.arc", dir / "out"});
  std::vector<std::string> expected = {"Korvath ARC Tool", "By Tavinel", "https://tavinel.example", "",
                                       "Exporting files from bad.arc to out...", ""};
  expected.insert(expected.end(), kRefusedLines.begin() + 2, kRefusedLines.end());
  EXPECT_EQ(r.Lines(), expected);
  EXPECT_EQ(r.exitCode, 1);
  // The refusal comes before anything is exported, so no file appears under the output folder.
  EXPECT_EQ(test::ListFiles(dir.path()), std::vector<std::string>{"bad.arc"});
}

}  // namespace
}  // namespace korvath
