// Archives and folders dropped on the program: the first argument no switch.
// Each archive is exported into the folder beside it named after it, each
// folder imported into the archive beside it, and a path that is not there
// is named.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "TestUtil.h"

namespace korvath {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::Concat;
using test::Lines;

class DroppedPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& path : {arc, other})
      test::WriteFileBytes(path, test::BuildArc({{"data\\x", {'X', 'F', 'S', 0, 1}}}));
  }
  // The lines after the banner, without the closing line that names what was
  // written and, on Windows, the closing prompt of a console window that the
  // run may have had to itself.
  static Lines Body(const test::RunResult& r) {
    Lines lines = r.Lines();
    const size_t banner = std::min(lines.size(), test::kBanner.size());
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(banner));
    std::erase_if(lines, [](const std::string& line) { return line.starts_with("Wrote "); });
#ifdef _WIN32
    if (lines.size() >= 2 && lines.back() == "Press ENTER to exit.") lines.resize(lines.size() - 2);
#endif
    return lines;
  }

  test::TempDir dir;
  const std::string arc = dir / "game.arc";
  const std::string other = dir / "other.ARC";
  const Lines exported = {"File Count: 1", "", "Exporting 1|1 = data\\x", "Done.", ""};
};

TEST_F(DroppedPathsTest, ArchivesAreExportedAndFoldersImported) {
  const test::RunResult one = test::Run({arc});
  EXPECT_EQ(one.exitCode, 0) << one.out;
  Lines expected = {"Exporting files from game.arc to game...", ""};
  expected.insert(expected.end(), exported.begin(), exported.end());
  EXPECT_EQ(Body(one), expected);
  EXPECT_EQ(test::ListFiles(dir / "game"), std::vector<std::string>{"data/x.xfs"});

  // A final separator, as a typed path may have.
  const test::RunResult folder = test::Run({dir / "game/"});
  EXPECT_EQ(folder.exitCode, 0) << folder.out;
  EXPECT_EQ(Body(folder), (Lines{"Importing files from game to game.arc...", "", "File Count: 1", "",
                                 "Importing 1|1 = data\\x.xfs", "Done.", ""}));
  EXPECT_TRUE(fs::exists(test::FsPath(arc + ".NEW")));

  fs::remove_all(test::FsPath(dir / "game"));
  const test::RunResult two = test::Run({arc, other});
  EXPECT_EQ(two.exitCode, 0) << two.out;
  expected = {"Exporting files from game.arc to game...", ""};
  expected.insert(expected.end(), exported.begin(), exported.end());
  expected.insert(expected.end(), {"Exporting files from other.ARC to other...", ""});
  expected.insert(expected.end(), exported.begin(), exported.end());
  EXPECT_EQ(Body(two), expected);
  EXPECT_EQ(test::ListFiles(dir / "other"), std::vector<std::string>{"data/x.xfs"});
}

// What cannot be taken is named; the paths after it still run.
TEST_F(DroppedPathsTest, FolderWithoutArchiveAndOtherFilesFail) {
  const std::string lonely = dir / "lonely", notes = dir / "notes.txt";
  fs::create_directory(test::FsPath(lonely));
  test::WriteFileText(notes, "");
  const test::RunResult r = test::Run({lonely, notes, arc});
  EXPECT_EQ(r.exitCode, 1);
  Lines expected = {"ERROR: The folder \"" + lonely + "\" has no archive \"" + lonely +
                        ".arc\" beside it to import into",
                    "ERROR: \"" + notes + "\" is neither an .arc archive nor a folder: drop an archive to export it, "
                    "or the folder of an exported archive to import it",
                    "Exporting files from game.arc to game...", ""};
  expected.insert(expected.end(), exported.begin(), exported.end());
  EXPECT_EQ(Body(r), expected);
}

// A path that names nothing gets its line, and the paths after it still run;
// one that the shell split at its spaces is named whole, and its parts are
// not taken for paths of their own.
TEST_F(DroppedPathsTest, PathsThatNameNothingAreNamedAndTheOthersRun) {
  fs::create_directory(test::FsPath(dir / "My Games"));
  fs::copy_file(test::FsPath(arc), test::FsPath(dir / "My Games/game.arc"));
  const std::string typo = dir / "gmae.arc", missing = dir / "missing.arc";
  const Lines gameExported = Concat({{"Exporting files from game.arc to game...", ""}, exported});
  const Lines otherExported = Concat({{"Exporting files from other.ARC to other...", ""}, exported});
  const struct {
    const char* what;
    std::vector<std::string> args;
    Lines body;
  } cases[] = {
      {"a mistyped archive", {typo}, {"ERROR: No such file or folder: \"" + typo + "\""}},
      {"a missing path among existing ones",
       {arc, missing, other},
       Concat({gameExported, {"ERROR: No such file or folder: \"" + missing + "\""}, otherExported})},
      {"an archive split at its space, then another",
       {dir / "My", test::Native("Games/game.arc"), arc},
       Concat({{"ERROR: No such file or folder: \"" + dir / "My" + "\"; \"" + dir / "My Games/game.arc" +
                "\" exists: put a path that holds spaces in double quotes"},
               gameExported})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* folder : {"game", "other"}) fs::remove_all(test::FsPath(dir / folder));
    const test::RunResult r = test::Run(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Body(r), c.body);
  }
  EXPECT_FALSE(fs::exists(test::FsPath(dir / "My Games/game")));
}

// A switch first ("-x", or "/x" as on Windows), or an empty first argument,
// keeps the usual argument errors.
TEST_F(DroppedPathsTest, OtherFormsAreNotTakenForDroppedPaths) {
  const std::string folder = dir / "folder";
  fs::create_directory(test::FsPath(folder));
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"-x", arc, folder}, "Error: Wrong command-line argument (-x)"},
      {{"/x", arc, folder}, "Error: Wrong command-line argument (/x)"},
      {{"", arc}, "Error: Missing command-line argument!"},
  };
  for (const auto& c : cases) {
    const test::RunResult r = test::Run(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.line;
    ASSERT_GT(r.Lines().size(), test::kBanner.size());
    EXPECT_EQ(r.Lines()[test::kBanner.size()], c.line);
  }
  EXPECT_FALSE(fs::exists(test::FsPath(dir / "game")));
}

// The import switch forgotten: "game.arc game" is a drop of both, so the
// archive is exported into its folder first. That export keeps the edit, and
// the import that follows takes it into the rebuild.
TEST_F(DroppedPathsTest, ForgottenImportSwitchKeepsTheEditAndImportsIt) {
  ASSERT_EQ(test::Run({"-e", arc, dir / "game"}).exitCode, 0);
  const Bytes edit = {'X', 'F', 'S', 0, 2, 2};
  test::WriteFileBytes(dir / "game/data/x.xfs", edit);

  const test::RunResult r = test::Run({arc, dir / "game"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.err.find("Warning: Kept \"" + test::Native(dir / "game/data/x.xfs") + "\""), std::string::npos) << r.err;
  EXPECT_EQ(test::ReadFileBytes(dir / "game/data/x.xfs"), edit);
  EXPECT_EQ(test::ParseArc(test::ReadFileBytes(arc + ".NEW"))[0].content, edit);
}

}  // namespace
}  // namespace korvath
