// Whole archives through the real program: export, import, their console lines,
// the files they write and the archive they rebuild.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

#include "TestUtil.h"
#include "ops/Operations.h"
#include "util/TempFiles.h"

namespace korvath {
namespace {

namespace fs = std::filesystem;
using test::ArcEntrySpec;
using test::Bytes;
using test::Lines;
using test::WithBanner;

// A DXT1 texture 8 by 8 with one level.
Bytes Tex8x8() { return test::MakeTex({19, 8, 8, test::BlockLevels(8, 8, 8, 1)}); }

const Bytes kWav = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
const Bytes kXfs = {'X', 'F', 'S', 0, 1, 2, 3, 4, 5};
const Bytes kPng = {0x89, 'P', 'N', 'G', 13, 10};

std::vector<ArcEntrySpec> MixedEntries() {
  return {{"a\\b\\msg", test::GmdOf({"Hello", "one\ntwo", ""}), 0x1234},
          {"tex\\icon", Tex8x8()},
          {"snd\\click", kWav},
          {"data\\x", kXfs, 0, 0x80000001},  // a field at +72 that is not the size
          {"top", kPng}};
}

class OperationTest : public ::testing::Test {
 protected:
  void Write(const std::vector<ArcEntrySpec>& entries) { test::WriteFileBytes(arc, test::BuildArc(entries)); }
  test::RunResult Export() { return test::Run({"-e", arc, out}); }
  test::RunResult Import() { return test::Run({"-i", arc, out}); }

  test::TempDir dir;
  const std::string arc = dir / "game.arc";
  const std::string out = dir / "out";
  const std::string rebuilt = arc + ".NEW";
};

TEST_F(OperationTest, ExportWritesOneFilePerEntryNamedByKind) {
  Write(MixedEntries());
  const test::RunResult r = Export();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.Lines(), WithBanner({"Exporting files from game.arc to out...", "", "File Count: 5", "",
                                   "Exporting 1|5 = a\\b\\msg", "Exporting 2|5 = tex\\icon",
                                   "Exporting 3|5 = snd\\click", "Exporting 4|5 = data\\x",
                                   "Exporting 5|5 = top", "Wrote 5 files into " + out, "Done.", ""}));
  EXPECT_EQ(test::ListFiles(out),
            (std::vector<std::string>{"a/b/msg.txt", "data/x.xfs", "snd/click.wav", "tex/icon.dds", "top.dat"}));
  EXPECT_EQ(test::ReadFileBytes(out + "/a/b/msg.txt"),
            test::ToBytes("\xEF\xBB\xBFHello\r\none<\\n>two\r\n\r\n"));
  EXPECT_EQ(test::ReadFileBytes(out + "/snd/click.wav"), kWav);
  EXPECT_EQ(test::ReadFileBytes(out + "/top.dat"), kPng);
  EXPECT_EQ(fs::file_size(out + "/tex/icon.dds"), 128u + 32u);
}

TEST_F(OperationTest, ImportRightAfterExportKeepsEverything) {
  const auto entries = MixedEntries();
  Write(entries);
  const Bytes input = test::ReadFileBytes(arc);
  ASSERT_EQ(Export().exitCode, 0);
  const test::RunResult r = Import();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.Lines(), WithBanner({"Importing files from out to game.arc...", "", "File Count: 5", "",
                                   "Importing 1|5 = a\\b\\msg.gmd", "Importing 2|5 = tex\\icon.tex",
                                   "Importing 3|5 = snd\\click.rif", "Importing 4|5 = data\\x.xfs",
                                   "Importing 5|5 = top.dat", "Wrote " + rebuilt + ": 0 of 5 entries changed",
                                   "Done.", ""}));
  EXPECT_EQ(test::ReadFileBytes(arc), input);
  const auto before = test::ParseArc(input), after = test::ParseArc(test::ReadFileBytes(rebuilt));
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].name, before[i].name);
    EXPECT_EQ(after[i].field64, before[i].field64);
    EXPECT_EQ(after[i].field72, before[i].field72);
    EXPECT_EQ(after[i].content, before[i].content) << before[i].name;
  }
  // Nothing was edited: every entry keeps its stored stream, back to back after the table.
  const Bytes file = test::ReadFileBytes(rebuilt);
  EXPECT_EQ(after[0].offset, 8 + 80 * 5);
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_TRUE(std::equal(file.begin() + after[i].offset, file.begin() + after[i].offset + after[i].zsize,
                           input.begin() + before[i].offset, input.begin() + before[i].offset + before[i].zsize))
        << before[i].name;
    if (i + 1 < after.size()) {
      EXPECT_EQ(after[i + 1].offset, after[i].offset + after[i].zsize);
    }
  }
  EXPECT_EQ(static_cast<int64_t>(file.size()), after.back().offset + after.back().zsize);
}

// An entry whose content stays as it was keeps its stored stream only when
// that is one whole, sound zlib stream of exactly ZSize bytes; every other
// entry is deflated anew at level 9 (its stream starts 78 DA).
TEST_F(OperationTest, UnchangedEntriesKeepTheirStoredStreams) {
  Bytes content(20000);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>("XYZ data "[i % 9] + i / 1000);
  const auto edit = [&](const std::string&) {
    Bytes edited = content;
    edited[12345] ^= 1;
    test::WriteFileBytes(out + "/e.xyz", edited);
    return edited;
  };
  struct Case {
    const char* what;
    int level;
    int storedChange;  // bytes added to the stored stream (> 0: trailing bytes) or cut from it (< 0)
    bool edited;
    bool kept;
  } cases[] = {
      {"level 1, unedited", 1, 0, false, true},
      {"level 6, unedited", 6, 0, false, true},
      {"level 9, unedited", 9, 0, false, true},
      {"one byte edited", 6, 0, true, false},
      {"bytes after the stream", 6, 4, false, false},
      {"stream cut short (inflated by zlib's fallback)", 6, -6, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out);
    Bytes file = test::BuildArc({{"e", content, 0, ArcEntrySpec::kSizeAndFlag, c.level}});
    if (c.storedChange > 0) file.insert(file.end(), static_cast<size_t>(c.storedChange), 0xAB);
    if (c.storedChange < 0) file.resize(file.size() - static_cast<size_t>(-c.storedChange));
    test::Set32(file, 8 + 68, static_cast<uint32_t>(file.size() - 88));  // ZSize: the stream to the end of the file
    test::WriteFileBytes(arc, file);
    // A stream cut short is left out of the export: the import then takes
    // what it inflates to.
    const bool cut = c.storedChange < 0;
    ASSERT_EQ(Export().exitCode, cut ? 1 : 0);
    fs::create_directories(out);
    const Bytes expected = c.edited ? edit("e.xyz") : cut ? content : test::ReadFileBytes(out + "/e.xyz");
    ASSERT_EQ(Import().exitCode, 0);

    const Bytes result = test::ReadFileBytes(rebuilt);
    const Bytes stored(file.begin() + 88, file.end()), stream(result.begin() + 88, result.end());
    EXPECT_EQ(stream == stored, c.kept);
    if (!c.kept) {
      EXPECT_EQ(stream[0], 0x78);
      EXPECT_EQ(stream[1], 0xDA);
    }
    const Bytes rebuiltContent = test::ParseArc(result)[0].content;
    if (cut) {
      EXPECT_LT(rebuiltContent.size(), content.size());
      EXPECT_TRUE(std::equal(rebuiltContent.begin(), rebuiltContent.end(), content.begin()));
    } else {
      EXPECT_EQ(rebuiltContent, expected);
    }
    EXPECT_EQ(test::Get32(result, 8 + 68), stream.size());

    // Taken in pieces in its turn, as an entry too large for a worker would
    // be, the entry gets the same stream.
    test::RecordingConsole console;
    ASSERT_EQ(ImportArchive(arc, out, console, {.workers = 1, .wholeEntryLimit = 1}), OperationResult::Done);
    EXPECT_EQ(test::ReadFileBytes(rebuilt), result);
  }
}

TEST_F(OperationTest, EditsReachTheNewArchive) {
  Write(MixedEntries());
  ASSERT_EQ(Export().exitCode, 0);
  test::WriteFileText(out + "/a/b/msg.txt", "Bonjour \xC3\xA9t\xC3\xA9\nun<\\r><\\n>deux\nfin\n");  // no BOM
  const Bytes longerWav = {'R', 'I', 'F', 'F', 9, 9, 9, 9, 9, 9, 9, 9, 9};
  test::WriteFileBytes(out + "/snd/click.wav", longerWav);
  test::WriteFileBytes(out + "/data/x.xfs", {'X', 'F', 'S', 0});
  fs::remove(out + "/top.dat");  // a missing file keeps the old content
  ASSERT_EQ(Import().exitCode, 0);

  const auto after = test::ParseArc(test::ReadFileBytes(rebuilt));
  const Bytes gmd = after[0].content;
  const std::string strings(gmd.begin() + 43, gmd.end());  // after the header and the name "nm"
  EXPECT_EQ(strings, std::string("Bonjour \xC3\xA9t\xC3\xA9\0un\r\ndeux\0fin\0", 27));
  EXPECT_EQ(test::Get32(gmd, 32), strings.size());  // StringBlockSize follows the strings
  EXPECT_EQ(after[2].content, longerWav);
  EXPECT_EQ(after[2].field72, 0x40000000u | 13u);  // the size in the low bits follows the edit
  EXPECT_EQ(after[3].content, (Bytes{'X', 'F', 'S', 0}));
  EXPECT_EQ(after[3].field72, 0x80000001u);  // not the old size: kept as it was
  EXPECT_EQ(after[4].content, kPng);
}

TEST_F(OperationTest, HeaderRegionIsCopiedWithItsGapAndOldData) {
  // Entry 1's data first, then a gap, then entry 0's data: everything before
  // entry 0's data is the header region and stays as it is.
  Bytes file = test::BuildArc({{"one", kXfs}, {"two", kWav}});
  const Bytes z0 = test::Deflate(kXfs), z1 = test::Deflate(kWav);
  Bytes layout = test::Concat({Bytes(file.begin(), file.begin() + 8 + 160), z1, {0xAB, 0xCD, 0xEF}});
  const uint32_t offset0 = static_cast<uint32_t>(layout.size());
  layout.insert(layout.end(), z0.begin(), z0.end());
  test::Set32(layout, 8 + 76, offset0);
  test::Set32(layout, 8 + 80 + 76, 8 + 160);
  test::WriteFileBytes(arc, layout);
  fs::create_directory(test::FsPath(out));
  ASSERT_EQ(Import().exitCode, 0);

  const Bytes result = test::ReadFileBytes(rebuilt);
  EXPECT_TRUE(std::equal(layout.begin() + 168, layout.begin() + offset0, result.begin() + 168));
  const auto records = test::ParseArc(result);
  EXPECT_EQ(records[0].offset, static_cast<int32_t>(offset0));
  EXPECT_EQ(records[0].content, kXfs);
  EXPECT_EQ(records[1].offset, records[0].offset + records[0].zsize);
  EXPECT_EQ(records[1].content, kWav);
}

TEST_F(OperationTest, EmptyArchive) {
  Write({});
  const test::RunResult e = Export();
  EXPECT_EQ(e.Lines(), WithBanner({"Exporting files from game.arc to out...", "", "File Count: 0", "",
                                   "Wrote 0 files into " + out, "Done.", ""}));
  EXPECT_FALSE(fs::exists(out));
  ASSERT_EQ(Import().exitCode, 0);
  EXPECT_EQ(test::ReadFileBytes(rebuilt), test::ReadFileBytes(arc));
}

// Every file that cannot be taken gets its own error line, in one run; then
// nothing is written, and an earlier rebuild stays.
TEST_F(OperationTest, ImportNamesEveryBadFileAndWritesNothing) {
  Write({{"a\\msg", test::GmdOf({"one", "two", "three"})},
         {"tex\\icon", Tex8x8()},
         {"snd\\click", kWav},
         {"b\\more", test::GmdOf({"x", "y"})}});
  ASSERT_EQ(Export().exitCode, 0);
  test::WriteFileText(rebuilt, "an earlier rebuild");
  test::WriteFileText(out + "/a/msg.txt", "\xEF\xBB\xBFonly one line\r\n");
  test::WriteFileBytes(out + "/tex/icon.dds", kPng);
  test::WriteFileBytes(out + "/snd/click.wav", {'R', 'I', 'F', 'F', 1});  // a good edit
  test::WriteFileText(out + "/b/more.txt", "x\r\ny\r\nz\r\n");

  const test::RunResult r = Import();
  EXPECT_EQ(r.exitCode, 1);
  const Lines lines = r.Lines();
  ASSERT_GE(lines.size(), 8u);
  const Lines tail(lines.end() - 8, lines.end());
  const auto errorAbout = [](const std::string& line, const std::string& file) {
    return line.rfind("ERROR: ", 0) == 0 && line.find(file) != std::string::npos;
  };
  EXPECT_EQ(tail[0], "Importing 1|4 = a\\msg.gmd");
  EXPECT_TRUE(errorAbout(tail[1], test::Native(out + "/a/msg.txt"))) << tail[1];
  EXPECT_EQ(tail[2], "Importing 2|4 = tex\\icon.tex");
  EXPECT_TRUE(errorAbout(tail[3], test::Native(out + "/tex/icon.dds"))) << tail[3];
  EXPECT_EQ(tail[4], "Importing 3|4 = snd\\click.rif");
  EXPECT_EQ(tail[5], "Importing 4|4 = b\\more.gmd");
  EXPECT_TRUE(errorAbout(tail[6], test::Native(out + "/b/more.txt"))) << tail[6];
  EXPECT_EQ(tail[7], "3 files could not be imported, so nothing was written: correct them and run the import again");
  EXPECT_EQ(test::ReadFileBytes(rebuilt), test::ToBytes("an earlier rebuild"));
  for (const auto& f : test::ListFiles(dir.path())) EXPECT_EQ(f.find(platform::kTempSuffix), std::string::npos) << f;
}

TEST_F(OperationTest, ImportFailuresLeaveInputAndEarlierOutputAlone) {
  Write(MixedEntries());
  ASSERT_EQ(Export().exitCode, 0);
  test::WriteFileText(rebuilt, "an earlier rebuild");
  const Bytes input = test::ReadFileBytes(arc);

  // A table that reaches into the first entry's data cannot be rebuilt.
  Bytes overlapping = input;
  test::Set32(overlapping, 8 + 76, 8 + 80 * 5 - 1);
  test::WriteFileBytes(arc, overlapping);
  const test::RunResult r = Import();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.Lines().back().rfind("ERROR: ", 0), 0u);
  EXPECT_EQ(r.Lines().back().find("Importing"), std::string::npos);

  EXPECT_EQ(test::ReadFileBytes(rebuilt), test::ToBytes("an earlier rebuild"));
  EXPECT_EQ(test::ReadFileBytes(arc), overlapping);
  for (const auto& f : test::ListFiles(dir.path())) EXPECT_EQ(f.find(platform::kTempSuffix), std::string::npos) << f;
}

// A file that is what the export writes leaves its entry as it is stored,
// also when the conversion back could not read the entry: here a GMD whose
// header puts its strings past its end, which the export reads as empty.
TEST_F(OperationTest, UnchangedFileKeepsContentTheImportCannotRead) {
  Bytes gmd = test::GmdOf({"a", "b"});
  test::Set32(gmd, 36, 4000);  // NameLength: the strings begin past the end
  Write({{"m\\broken", gmd}, {"data\\x", kXfs}});
  ASSERT_EQ(Export().exitCode, 0);
  const test::RunResult r = Import();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(test::ParseArc(test::ReadFileBytes(rebuilt))[0].content, gmd);

  // Edited, it is refused, with its name.
  test::WriteFileText(out + "/m/broken.txt", "edited\r\n");
  const test::RunResult edited = Import();
  EXPECT_EQ(edited.exitCode, 1);
  EXPECT_NE(edited.out.find("ERROR: "), std::string::npos);
}

// A texture without levels takes nothing from its DDS: an edited one is
// named on a warning line.
TEST_F(OperationTest, DdsOfATextureWithoutLevelsIsNamed) {
  const Bytes tex = test::MakeTex({19, 8, 8, {}});
  Write({{"t\\flat", tex}});
  ASSERT_EQ(Export().exitCode, 0);
  EXPECT_EQ(Import().err, "");
  test::WriteFileBytes(out + "/t/flat.dds", test::Concat({test::ReadFileBytes(out + "/t/flat.dds"), Bytes(32)}));
  const test::RunResult r = Import();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.ErrorLines(), Lines{"Warning: \"" + test::Native(out + "/t/flat.dds") +
                                  "\" was left out: its texture has no mip levels, so it has no pixels to replace"});
  EXPECT_EQ(test::ParseArc(test::ReadFileBytes(rebuilt))[0].content, tex);
}

// A TEX that ends inside its header stops nothing: the export writes its DDS
// from the fields it has (all zero here, so an unknown format code) and goes
// on; the import stores it again as it is, whatever lies in its file.
TEST_F(OperationTest, TextureCutShortIsExportedAndKept) {
  const Bytes cut = {'T', 'E', 'X', 0, 0x9D, 0};
  Write({{"tex\\cut", cut}, {"data\\x", kXfs}});
  const test::RunResult e = Export();
  EXPECT_EQ(e.exitCode, 0) << e.out;
  EXPECT_NE(e.err.find("ERROR: Unknown format (\"0\")"), std::string::npos) << e.err;
  EXPECT_EQ(test::ReadFileBytes(out + "/tex/cut.dds"), test::FreshDdsHeader());
  EXPECT_EQ(test::ReadFileBytes(out + "/data/x.xfs"), kXfs);

  test::WriteFileBytes(out + "/tex/cut.dds", kPng);
  const test::RunResult i = Import();
  EXPECT_EQ(i.exitCode, 0) << i.out;
  EXPECT_EQ(test::ReadFileBytes(rebuilt), test::ReadFileBytes(arc));
}

// The closing line counts the entries whose content changed; every file
// below the folder that no entry takes gets one warning on standard error,
// which names the file to save where an entry's file has the same name up to
// the extension.
TEST_F(OperationTest, ImportCountsChangesAndNamesTheFilesItLeftOut) {
  Write(MixedEntries());
  ASSERT_EQ(Export().exitCode, 0);
  const std::string exported = dir / "exported";
  fs::rename(test::FsPath(out), test::FsPath(exported));
  const auto leftOut = [&](const std::string& file) {
    return "Warning: \"" + test::Native(out + "/" + file) +
           "\" was left out: no entry of the archive takes a file of this name";
  };
#ifndef _WIN32
  const auto keeps = [&](const std::string& file, const std::string& why, const std::string& entry) {
    return "Warning: \"" + test::Native(out + "/" + file) + "\" was left out: " + why + "; entry \"" + entry +
           "\" keeps its content";
  };
#endif
  struct Case {
    const char* what;
    std::function<void()> edit;  // of a fresh copy of the exported folder
    int changed;
    Lines warnings;
    Lines changedLines = {};
  } cases[] = {
      {"nothing edited", [] {}, 0, {}},
      {"two files edited, one saved again unchanged",
       [&] {
         test::WriteFileBytes(out + "/data/x.xfs", {'X', 'F', 'S', 0});
         test::WriteFileBytes(out + "/snd/click.wav", {'R', 'I', 'F', 'F', 9});
         test::WriteFileBytes(out + "/top.dat", kPng);
       },
       2, {}, {"Changed snd\\click.wav", "Changed data\\x.xfs"}},
#ifndef _WIN32
      // A mod folder built from links: a link to a file is read through; one
      // to a folder, or a folder in a file's place, is named and passed over.
      {"a link to an edited file",
       [&] {
         test::WriteFileBytes(dir / "edit.xfs", {'X', 'F', 'S', 0, 7});
         fs::remove(out + "/data/x.xfs");
         fs::create_symlink(dir / "edit.xfs", out + "/data/x.xfs");
       },
       1, {}, {"Changed data\\x.xfs"}},
      {"a link to a folder, a folder in a file's place",
       [&] {
         fs::remove(out + "/data/x.xfs");
         fs::create_symlink(dir.path(), out + "/data/x.xfs");
         fs::remove(out + "/top.dat");
         fs::create_directory(out + "/top.dat");
       },
       0,
       {keeps("data/x.xfs", "it is a link to a folder, not a file", "data\\x"),
        keeps("top.dat", "it is a folder, not a file", "top")}},
#endif
      {"a bitmap beside the texture, a backup beside the messages",
       [&] {
         test::WriteFileBytes(out + "/tex/icon.bmp", kPng);
         fs::copy_file(test::FsPath(out + "/a/b/msg.txt"), test::FsPath(out + "/a/b/msg.txt.bak"));
       },
       0,
       {leftOut("a/b/msg.txt.bak") + "; to replace entry \"a\\b\\msg\", save it as \"msg.txt\"",
        leftOut("tex/icon.bmp") + "; to replace entry \"tex\\icon\", save it as \"icon.dds\""}},
      {"a folder that belongs to no archive",
       [&] {
         fs::remove_all(test::FsPath(out));
         fs::create_directories(test::FsPath(out + "/sub"));
         test::WriteFileText(out + "/notes.txt", "x");
         test::WriteFileBytes(out + "/sub/pic.png", kPng);
       },
       0, {leftOut("notes.txt"), leftOut("sub/pic.png")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(test::FsPath(out));
    fs::copy(test::FsPath(exported), test::FsPath(out), fs::copy_options::recursive);
    c.edit();
    const test::RunResult r = Import();
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const Lines lines = r.Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "Wrote " + rebuilt + ": " + std::to_string(c.changed) + " of 5 entries changed");
    EXPECT_EQ(Lines(lines.end() - 3 - static_cast<ptrdiff_t>(c.changedLines.size()), lines.end() - 3), c.changedLines);
    EXPECT_EQ(r.ErrorLines(), c.warnings);
  }
}

// A folder that is not there (or is a file) stops the import before anything
// is written: an earlier rebuild stays.
TEST_F(OperationTest, ImportFromAMissingFolderStops) {
  Write(MixedEntries());
  test::WriteFileText(rebuilt, "an earlier rebuild");
  test::WriteFileText(dir / "file", "");
  const struct {
    std::string name, why;
  } cases[] = {{"nosuch", "no such folder"}, {"file", "it is a file, not a folder"}};
  for (const auto& c : cases) {
    const test::RunResult r = test::Run({"-i", arc, dir / c.name});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.Lines(), WithBanner({"Importing files from " + c.name + " to game.arc...", "", "File Count: 5", "",
                                     "ERROR: Cannot import from \"" + dir / c.name + "\": " + c.why +
                                         ". Give the folder that the export wrote the files to"}));
    EXPECT_EQ(test::ReadFileBytes(rebuilt), test::ToBytes("an earlier rebuild"));
  }
  EXPECT_EQ(test::ListFiles(dir.path()), (std::vector<std::string>{"file", "game.arc", "game.arc.NEW"}));
}

// A second export into the same folder keeps the file the user edited and
// names it, leaves the file that holds what the export writes as it is, and
// writes the one that is missing; with overwrite it replaces the edit.
TEST_F(OperationTest, ExportAgainKeepsEdits) {
  Write(MixedEntries());
  ASSERT_EQ(Export().exitCode, 0);
  const std::string edited = out + "/a/b/msg.txt", same = out + "/tex/icon.dds", missing = out + "/snd/click.wav";
  const Bytes original = test::ReadFileBytes(edited);
  test::WriteFileText(edited, "Bonjour\r\n");
  fs::remove(missing);
  const auto old = fs::last_write_time(same) - std::chrono::hours(24);
  fs::last_write_time(same, old);

  const test::RunResult r = Export();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.ErrorLines(), Lines{"Warning: Kept \"" + test::Native(edited) +
                                  "\": it differs from what the export writes for entry \"a\\b\\msg\"; add "
                                  "--overwrite to replace it"});
  const Lines lines = r.Lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3],
            "Wrote 1 file into " + out + "; 3 already up to date; kept 1 edited file (add --overwrite to replace it)");
  EXPECT_EQ(test::ReadFileBytes(edited), test::ToBytes("Bonjour\r\n"));
  EXPECT_EQ(test::ReadFileBytes(missing), kWav);
  EXPECT_EQ(fs::last_write_time(same), old);

  // The same in every way an entry can go: written ahead by a worker,
  // converted for its turn, or taken in pieces in its turn.
  for (const RunSettings& settings : {RunSettings{.workers = 1}, RunSettings{.workers = 3, .wholeEntryLimit = 1}}) {
    test::RecordingConsole console;
    EXPECT_EQ(ExportArchive(arc, out, console, settings), OperationResult::Done);
    EXPECT_EQ(console.errors.size(), 1u);
    EXPECT_EQ(test::ReadFileBytes(edited), test::ToBytes("Bonjour\r\n"));
  }

  test::RecordingConsole console;
  EXPECT_EQ(ExportArchive(arc, out, console, {}, {.overwrite = true}), OperationResult::Done);
  EXPECT_EQ(console.errors, Lines{});
  EXPECT_EQ(test::ReadFileBytes(edited), original);
}

// An entry whose stream is damaged gets one error line and no file; the
// entries around it are written, and the run ends with exit code 1.
TEST_F(OperationTest, DamagedEntryIsLeftOut) {
  Bytes content(5000);
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * i % 251);
  content[0] = 'Q', content[1] = 'Q', content[2] = 'Q';
  struct Case {
    const char* what;
    std::function<void(Bytes&, uint32_t record)> damage;
    std::string why;
  } cases[] = {
      // ZSize 0 copies the whole archive, which is no zlib stream.
      {"no zlib stream", [](Bytes& f, uint32_t r) { test::Set32(f, r + 68, 0); },
       "the stream is damaged after 0 bytes of content (data error)"},
      {"cut short by its ZSize", [](Bytes& f, uint32_t r) { test::Set32(f, r + 68, test::Get32(f, r + 68) - 10); },
       "the stream is cut short after "},
      {"a wrong checksum",
       [](Bytes& f, uint32_t r) { f[test::Get32(f, r + 76) + test::Get32(f, r + 68) - 1] ^= 0xFF; },
       "the stream is damaged after 5000 bytes of content (data error)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out);
    Bytes file = test::BuildArc({{"one", kWav}, {"b\\two", content}, {"three", kWav}});
    c.damage(file, 8 + 80);
    test::WriteFileBytes(arc, file);
    const test::RunResult r = Export();
    EXPECT_EQ(r.exitCode, 1) << r.out;
    const Lines lines = r.Lines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[lines.size() - 4], "Exporting 2|3 = b\\two");
    EXPECT_EQ(lines[lines.size() - 3].rfind("ERROR: Entry \"b\\two\" was not exported: " + c.why, 0), 0u)
        << lines[lines.size() - 3];
    EXPECT_EQ(lines[lines.size() - 2], "Exporting 3|3 = three");
    EXPECT_EQ(lines.back(), "Wrote 2 files into " + out + "; 1 entry was not exported");
    EXPECT_EQ(test::ListFiles(out), (std::vector<std::string>{"one.wav", "three.wav"}));
  }
}

// Two entries that the file system takes for one file: the export stops at
// the second with a line that names both, and the first one's file stays.
TEST_F(OperationTest, ExportRefusesASecondEntryForTheSameFile) {
  struct Case {
    const char* what;
    std::string first, second, file;
  } cases[] = {
      {"the same name", "a\\b", "a\\b", "a/b.xfs"},
      {"the same path written another way", "a\\b", "a\\\\b", "a/b.xfs"},
#ifdef _WIN32
      {"names that differ in case", "a\\B", "A\\b", "a/B.xfs"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(out);
    Write({{c.first, kXfs}, {c.second, {'X', 'F', 'S', 0, 9}}, {"after", kPng}});
    const test::RunResult r = Export();
    EXPECT_EQ(r.exitCode, 1);
    const Lines lines = r.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Exporting 2|3 = " + c.second);
    EXPECT_EQ(lines.back(), "ERROR: The entries \"" + c.first + "\" and \"" + c.second +
                                "\" would both be written to \"" + test::Native(out + "/" + c.file) + "\"");
    EXPECT_EQ(test::ListFiles(out), std::vector<std::string>{c.file});
    EXPECT_EQ(test::ReadFileBytes(out + "/" + c.file), kXfs);
  }
}

}  // namespace
}  // namespace korvath
