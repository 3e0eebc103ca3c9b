// The kind of an entry from its first bytes, the file name that follows, and
// which file the import takes back.
#include "formats/EntryKinds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "TestUtil.h"

namespace korvath {
namespace {

using test::Bytes;

const WarningSink kNoWarning = [](std::string_view warning) { ADD_FAILURE() << "warning: " << warning; };

ByteBuffer BufferOf(const Bytes& b) { return ByteBuffer(b.begin(), b.end()); }
Bytes Of(const ByteBuffer& b) { return Bytes(b.begin(), b.end()); }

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
    const ExportedFile file = ExportEntry(BufferOf(c.content), "e", kNoWarning);
    EXPECT_EQ(file.suffix, c.suffix);
    EXPECT_EQ(Of(file.bytes), c.content);
  }
}

// GMD and TEX entries are converted; the name given to the conversion is the
// file's, which a message about the file quotes.
TEST(EntryKindExport, ConvertsGmdAndTex) {
  const ExportedFile text = ExportEntry(BufferOf(test::GmdOf({"hi"})), "m", kNoWarning);
  EXPECT_EQ(text.suffix, ".txt");
  EXPECT_EQ(Of(text.bytes), (Bytes{0xEF, 0xBB, 0xBF, 'h', 'i', '\r', '\n'}));

  const Bytes tex = test::MakeTex({19, 4, 4, test::BlockLevels(8, 4, 4, 1)});
  const ExportedFile dds = ExportEntry(BufferOf(tex), "t", kNoWarning);
  EXPECT_EQ(dds.suffix, ".dds");
  EXPECT_EQ(Bytes(dds.bytes.begin(), dds.bytes.begin() + 4), test::ToBytes("DDS "));
}

// An entry too short for any magic is of kind other, named by the
// three-byte rule; the export writes it and the import takes its file back.
TEST(EntryKinds, ShortEntriesAreOfKindOther) {
  test::TempDir dir;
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
    const ExportedFile file = ExportEntry(BufferOf(c.content), "e", kNoWarning);
    EXPECT_EQ(file.suffix, c.suffix);
    EXPECT_EQ(Of(file.bytes), c.content);

    const std::string base = dir / "short";
    InputFolder folder(dir.path());
    EXPECT_FALSE(FindImportFile(c.content, base, folder).size);  // no file: the content stays
    test::WriteFileBytes(base + c.suffix, {7, 8, 9});
    const ImportFile found = FindImportFile(c.content, base, folder);
    EXPECT_EQ(found.path, base + c.suffix);
    EXPECT_EQ(found.size, 3u);
    EXPECT_EQ(Of(ImportEntry(c.content, found.path)), (Bytes{7, 8, 9}));
    std::filesystem::remove(test::FsPath(base + c.suffix));
  }
  EXPECT_EQ(ThreeByteExtension(Bytes{0x41, 0x42, 0x43}), "ABC");
  EXPECT_EQ(ThreeByteExtension(Bytes{0x41, 0x42}), "dat");
  EXPECT_EQ(ThreeByteExtension(Bytes{}), "dat");
  // A separator would make a folder level of the suffix.
  EXPECT_EQ(ThreeByteExtension(test::ToBytes("/ZZ")), "dat");
  EXPECT_EQ(ThreeByteExtension(test::ToBytes("a\\b")), "dat");
}

TEST(EntryKindImport, TakesTheFileOrKeepsTheContent) {
  test::TempDir dir;
  const Bytes xfs = {'X', 'F', 'S', 0, 1, 2, 3};
  const Bytes riff = {'R', 'I', 'F', 'F', 7};
  const Bytes gmd = test::GmdOf({"old"});
  test::WriteFileBytes(dir / "b.wav", {9, 9});        // another size, taken whole
  test::WriteFileBytes(dir / "c.XFS", {5});           // capital letters: not the name
  std::filesystem::create_directory(test::FsPath(dir / "d.xfs"));  // a folder is not a file
  test::WriteFileBytes(dir / "g.txt", {0xEF, 0xBB, 0xBF, 'n', 'e', 'w', '\r', '\n'});  // converted back
  struct Case {
    Bytes content;
    std::string base;
    Bytes expected;
  } cases[] = {{riff, "b", {9, 9}},
#ifdef _WIN32
               {xfs, "c", {5}},  // file names that differ in case only name the same file here
#else
               {xfs, "c", xfs},
#endif
               {xfs, "d", xfs},
               {riff, "missing", riff},
               {gmd, "g", test::GmdOf({"new"})},
               {gmd, "missing", gmd}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    // No file found: the entry keeps its content.
    InputFolder folder(dir.path());
    const ImportFile found = FindImportFile(c.content, dir / c.base, folder);
    EXPECT_EQ(found.size ? Of(ImportEntry(c.content, found.path)) : c.content, c.expected);
    EXPECT_EQ(found.size.has_value(), c.expected != c.content);
  }
}

// A TEX entry's DDS is checked against the texture; a refusal names the file.
TEST(EntryKindImport, RefusalNamesTheFile) {
  test::TempDir dir;
  const Bytes tex = test::MakeTex({19, 4, 4, test::BlockLevels(8, 4, 4, 1)});
  test::WriteFileBytes(dir / "t.dds", test::DdsFile(test::FourCC("DXT5"), 4, 4, 4, 1, test::Pattern(16, 0)));
  EXPECT_EQ(test::ErrorOf([&] { ImportEntry(tex, dir / "t.dds"); }),
            "DDS file \"" + (dir / "t.dds") +
                "\" does not fit its texture: it is DXT5 (BC3); save it as DXT1 (BC1), 4 x 4, with 1 mip level");
}

}  // namespace
}  // namespace korvath
