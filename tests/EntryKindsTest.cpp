// The kind of an entry from its first bytes, the file name that follows, and
// which file the import takes back.
#include "formats/EntryKinds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "TestUtil.h"
#include "ops/Operations.h"

namespace korvath {
namespace {

using test::Bytes;

const WarningSink kNoWarning = [](std::string_view warning) { ADD_FAILURE() << "warning: " << warning; };

Bytes Of(const ByteBuffer& b) { return Bytes(b.begin(), b.end()); }

// The entry's file as the export writes it: its suffix and its bytes.
struct File {
  std::string suffix;
  Bytes bytes;
};
File Exported(const Bytes& content) {
  const EntryKind& kind = KindOf(content);
  if (!kind.exportFile) return {FileSuffix(kind, content), content};
  ByteBuffer bytes;
  BufferSink sink(bytes);
  kind.exportFile(content, sink, std::string("e").append(FileSuffix(kind, content)), kNoWarning);
  return {FileSuffix(kind, content), Of(bytes)};
}

// Entries that are written as they are: the suffix comes from the magic or
// from the first three bytes.
TEST(EntryKindExport, NamesTheFileByContent) {
  struct Case {
    Bytes content;
    std::string suffix;
  } cases[] = {
      {{0x58, 0x46, 0x53, 0x00, 1}, ".xfs"},
      {{0x4D, 0x4F, 0x44, 0x00}, ".mod"},
      {{0x67, 0x6D, 0x64, 0x00, 9}, ".gmd"},  // small letters: not a GMD, written unchanged
      {{0x47, 0x4D, 0x44, 0x20, 9}, ".gmd"},  // a space for the zero byte: not a GMD
      {{0x54, 0x45, 0x58, 0x20, 9}, ".tex"},
      {{0x89, 0x50, 0x4E, 0x47}, ".dat"},     // not UTF-8
      {{0x52, 0x49, 0x46, 0x58}, ".rif"},
      {{0x52, 0x49, 0x46, 0x46, 1, 2}, ".wav"},
      {{0x01, 0x41, 0x42, 0x00}, ".\x01" "ab"},  // control characters stay; the file system may refuse them
      {{0x41, 0x00, 0x42, 0x00}, ".a"},          // U+0000 ends the name
      {{0xC3, 0xA9, 0x5A, 0x00}, ".\xC3\xA9z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    const File file = Exported(c.content);
    EXPECT_EQ(file.suffix, c.suffix);
    EXPECT_EQ(file.bytes, c.content);
  }
}

// GMD and TEX entries are converted; the name given to the conversion is the
// file's, which a message about the file quotes.
TEST(EntryKindExport, ConvertsGmdAndTex) {
  const File text = Exported(test::GmdOf({"hi"}));
  EXPECT_EQ(text.suffix, ".txt");
  EXPECT_EQ(text.bytes, (Bytes{0xEF, 0xBB, 0xBF, 'h', 'i', '\r', '\n'}));

  const Bytes tex = test::MakeTex({19, 4, 4, test::BlockLevels(8, 4, 4, 1)});
  const File dds = Exported(tex);
  EXPECT_EQ(dds.suffix, ".dds");
  EXPECT_EQ(Bytes(dds.bytes.begin(), dds.bytes.begin() + 4), test::ToBytes("DDS "));
}

// An entry too short for any magic is of kind other, named by the
// three-byte rule and written as it is.
TEST(EntryKinds, ShortEntriesAreOfKindOther) {
  const struct {
    Bytes content;
    std::string suffix;
  } cases[] = {
      {{}, ".dat"},
      {{0x41}, ".dat"},
      {{0x41, 0x42}, ".dat"},
      {{0x54, 0x45, 0x58}, ".tex"},  // "TEX" without its zero byte
      {{0x41, 0x42, 0x43}, ".abc"},
      {{0x89, 0x50, 0x4E}, ".dat"},  // not UTF-8
      {{0xC3, 0xA9, 0x5A}, ".\xC3\xA9z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suffix + " from " + std::to_string(c.content.size()) + " bytes");
    EXPECT_STREQ(KindOf(c.content).name, "other");
    const File file = Exported(c.content);
    EXPECT_EQ(file.suffix, c.suffix);
    EXPECT_EQ(file.bytes, c.content);
    EXPECT_EQ(KindOf(c.content).importFile, nullptr);  // the import takes the file as it is
  }
  EXPECT_EQ(ThreeByteExtension(Bytes{0x41, 0x42, 0x43}), "ABC");
  EXPECT_EQ(ThreeByteExtension(Bytes{0x41, 0x42}), "dat");
  EXPECT_EQ(ThreeByteExtension(Bytes{}), "dat");
  // A separator would make a folder level of the suffix.
  EXPECT_EQ(ThreeByteExtension(test::ToBytes("/ZZ")), "dat");
  EXPECT_EQ(ThreeByteExtension(test::ToBytes("a\\b")), "dat");
}

// An entry takes the file of its name, converted back where its kind asks for
// it; without one, or where a folder has the name, it keeps its content.
TEST(EntryKindImport, TakesTheFileOrKeepsTheContent) {
  const Bytes xfs = {'X', 'F', 'S', 0, 1, 2, 3};
  const Bytes riff = {'R', 'I', 'F', 'F', 7};
  const Bytes gmd = test::GmdOf({"old"});
  test::TempDir dir;
  test::WriteFileBytes(dir / "game.arc",
                       test::BuildArc({{"b", riff}, {"c", xfs}, {"d", xfs}, {"missing", riff}, {"g", gmd}}));
  test::RecordingConsole console;
  ASSERT_EQ(ExportArchive(dir / "game.arc", dir / "out", console), OperationResult::Done);
  test::WriteFileBytes(dir / "out/b.wav", {9, 9});  // another size, taken whole
  std::filesystem::remove(test::FsPath(dir / "out/c.xfs"));
  test::WriteFileBytes(dir / "out/c.XFS", {5});  // capital letters: not the name, but where case is ignored
  std::filesystem::remove(test::FsPath(dir / "out/d.xfs"));
  std::filesystem::create_directory(test::FsPath(dir / "out/d.xfs"));  // a folder is not a file
  std::filesystem::remove(test::FsPath(dir / "out/missing.wav"));
  test::WriteFileBytes(dir / "out/g.txt", {0xEF, 0xBB, 0xBF, 'n', 'e', 'w', '\r', '\n'});  // converted back
  ASSERT_EQ(ImportArchive(dir / "game.arc", dir / "out", console), OperationResult::Done) << console.lines.back();

  const auto records = test::ParseArc(test::ReadFileBytes(dir / "game.arc.NEW"));
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].content, (Bytes{9, 9}));
#ifdef _WIN32
  EXPECT_EQ(records[1].content, Bytes{5});  // file names that differ in case only name the same file here
#else
  EXPECT_EQ(records[1].content, xfs);
#endif
  EXPECT_EQ(records[2].content, xfs);
  EXPECT_EQ(records[3].content, riff);
  EXPECT_EQ(records[4].content, test::GmdOf({"new"}));
}

// A TEX entry's DDS is checked against the texture; a refusal names the file.
TEST(EntryKindImport, RefusalNamesTheFile) {
  const Bytes tex = test::MakeTex({19, 4, 4, test::BlockLevels(8, 4, 4, 1)});
  const Bytes dds = test::DdsFile(test::FourCC("DXT5"), 4, 4, 4, 1, test::Pattern(16, 0));
  EXPECT_EQ(test::ErrorOf([&] { KindOf(tex).importFile(tex, dds, "t.dds", {}); }),
            "DDS file \"t.dds\" does not fit its texture: it is DXT5 (BC3); save it as DXT1 (BC1), 4 x 4, with 1 mip "
            "level");
}

}  // namespace
}  // namespace korvath
