// The kind of an entry from its first bytes, and the file name that follows.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestUtil.h"
#include "formats/Types.h"
#include "util/Error.h"

namespace korvath {
namespace {

using test::Bytes;

TEST(KindDispatch, SaveNamesTheFileByContent) {
  struct Case {
    Bytes content;
    std::string fileName;
  } cases[] = {
      {{0x58, 0x46, 0x53, 0x00, 1}, "e.xfs"},
      {{0x4D, 0x4F, 0x44, 0x00}, "e.mod"},
      {{0x67, 0x6D, 0x64, 0x00, 9}, "e.gmd"},  // small letters: not a GMD, written unchanged
      {{0x47, 0x4D, 0x44, 0x20, 9}, "e.gmd"},  // a space for the zero byte: not a GMD
      {{0x54, 0x45, 0x58, 0x20, 9}, "e.tex"},
      {{0x89, 0x50, 0x4E, 0x47}, "e.dat"},     // not UTF-8
      {{0x52, 0x49, 0x46, 0x58}, "e.rif"},
      {{0x52, 0x49, 0x46, 0x46, 1, 2}, "e.wav"},
#ifndef _WIN32
      {{0x01, 0x41, 0x42, 0x00}, "e.\x01" "ab"},  // Windows takes no control characters in a name
#endif
      {{0x41, 0x00, 0x42, 0x00}, "e.a"},       // U+0000 ends the name
      {{0xC3, 0xA9, 0x5A, 0x00}, "e.\xC3\xA9z"},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    TMemoryStream s{Bytes(c.content)};
    test::TRecordingConsole console;
    SaveByType(s, dir / "e", console);
    EXPECT_EQ(test::ListFiles(dir.path()), std::vector<std::string>{c.fileName});
    EXPECT_EQ(test::ReadFileBytes(dir / c.fileName), c.content);
  }
}

TEST(KindDispatch, EntriesShorterThanFourBytesFail) {
  for (const Bytes& content : {Bytes{}, Bytes{0x41, 0x42, 0x43}}) {
    test::TempDir dir;
    TMemoryStream s{Bytes(content)};
    test::TRecordingConsole console;
    EXPECT_THROW(SaveByType(s, dir / "e", console), Error);
    EXPECT_TRUE(test::ListFiles(dir.path()).empty());
  }
  TMemoryStream abc{Bytes{0x41, 0x42, 0x43}};
  EXPECT_EQ(ReadFileExt(abc), "ABC");
}

TEST(KindDispatch, LoadTakesTheFileOrKeepsTheContent) {
  test::TempDir dir;
  const Bytes xfs = {'X', 'F', 'S', 0, 1, 2, 3};
  const Bytes riff = {'R', 'I', 'F', 'F', 7};
  test::WriteFileBytes(dir / "b.wav", {9, 9});        // another size, taken whole
  test::WriteFileBytes(dir / "c.XFS", {5});           // capital letters: not the name
  std::filesystem::create_directory(dir / "d.xfs");   // a folder is not a file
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
               {riff, "missing", riff}};
  for (const Case& c : cases) {
    TMemoryStream source{Bytes(c.content)}, dest;
    LoadByType(source, dest, dir / c.base);
    EXPECT_EQ(dest.Bytes(), c.expected) << c.base;
  }
}

}  // namespace
}  // namespace korvath
