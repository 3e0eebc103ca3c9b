#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "TestUtil.h"
#include "ops/FolderReport.h"
#include "util/DeviceNames.h"
#include "util/Error.h"
#include "util/Files.h"
#include "util/Folder.h"
#include "util/Paths.h"
#include "util/Process.h"

namespace korvath {
namespace {

namespace fs = std::filesystem;

// Runs the test inside a folder as current directory, and goes back after.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::string& path) : old_(fs::current_path()) { fs::current_path(path); }
  ~CurrentDirectory() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// The closing lines name folders and files by their absolute form: no "."
// or ".." levels, no doubled or final separator; in a folder "\\" and "/" both
// separate levels.
TEST(PathsShown, AbsoluteWithoutDotLevelsOrFinalSeparator) {
  test::TempDir dir;
  const CurrentDirectory inside(dir.path());
  const std::string here = dir.path() + platform::kPathDelim;
  const struct {
    std::string folder, shown;
  } folders[] = {
      {"out", here + "out"},
      {"out/", here + "out"},
      {"./a/../out//", here + "out"},
      {"a\\b", test::Native(here + "a/b")},
      {".", dir.path()},
      {dir.path() + platform::kPathDelim + "x", here + "x"},
  };
  for (const auto& c : folders) EXPECT_EQ(ShownFolder(c.folder), c.shown) << c.folder;
  EXPECT_EQ(ShownPath("./game.arc.NEW"), here + "game.arc.NEW");
}

// Two paths that name one file have one key; a path already in its plainest
// form is its own key.
TEST(FileSystemKey, OnePathOneKey) {
  const struct {
    std::string a, b;
  } same[] = {
      {"/w/out/a/b.xfs", "/w/out//a/b.xfs"},
      {"/w/out/a/b.xfs", "/w/out/./a/b.xfs"},
      {"/w/out/a/b.xfs", "/w/out/x/../a/b.xfs"},
      {"out/b.xfs", "./out/b.xfs"},
#ifdef _WIN32
      {"C:\\w\\OUT\\b.xfs", "c:/w/out/B.XFS"},
      {"C:\\w\\out\\b.xfs", "C:\\w\\out\\b.xfs. "},
#endif
  };
  for (const auto& c : same) EXPECT_EQ(platform::FileSystemKey(c.a), platform::FileSystemKey(c.b)) << c.b;
#ifndef _WIN32
  for (const std::string path : {"/w/out/a/b.xfs", "/w/out/a/", "out/..b/...c", "/"})
    EXPECT_EQ(platform::FileSystemKey(path), path);
  EXPECT_NE(platform::FileSystemKey("/w/out/a/b.xfs"), platform::FileSystemKey("/w/out/A/b.xfs"));
#endif
}

TEST(PathsSplit, FolderAndFilePartSplitAtEitherSeparatorAndColon) {
  const struct {
    const char *path, *folder, *file;
  } cases[] = {
      {"a/b/c.tex", "a/b/", "c.tex"},
      {"a\\b\\c", "a\\b\\", "c"},
      {"out/", "out/", ""},
      {"C:x", "C:", "x"},
      {"name", "", "name"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FolderPart(c.path), c.folder) << c.path;
    EXPECT_EQ(FilePart(c.path), c.file) << c.path;
  }
}

// The lines announce a folder by its last level, however it ends; a root has
// no level and is shown whole.
TEST(PathsSplit, FolderNameIsTheLastLevelWithoutFinalSeparators) {
  const struct {
    const char *folder, *name;
  } cases[] = {
      {"work", "work"},
      {"work/", "work"},
      {"a\\work\\\\", "work"},
      {"/home/me/work//", "work"},
      {"\\\\server\\share\\", "share"},
      {"C:work\\", "work"},
      {"/", "/"},
      {"C:\\", "C:\\"},
      {"C:", "C:"},
  };
  for (const auto& c : cases) EXPECT_EQ(FolderName(c.folder), c.name) << c.folder;
}

TEST(PathsJoin, JoinsWithOneSeparatorInPlatformForm) {
  const struct {
    const char *folder, *name, *joined;
  } cases[] = {
      {"out", "a\\b\\c.dds", "out/a/b/c.dds"},
      {"out/", "a/b.txt", "out/a/b.txt"},
      {"x\\out\\", "n", "x/out/n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JoinEntryPath(c.folder, c.name), test::Native(c.joined)) << c.folder << " + " << c.name;
}

TEST(PathsDeviceName, FindsTheFirstLevelThatWindowsTakesForADevice) {
  const struct {
    const char *path, *device;
  } cases[] = {
      {"NUL", "NUL"},
      {"a\\nul.txt", "nul.txt"},
      {"out/Com1 .log/x", "Com1 .log"},
      {"aux.", "aux."},
      {"x\\CONOUT$", "CONOUT$"},
      {"conin$.tar.gz", "conin$.tar.gz"},
      {"lpt\xC2\xB9", "lpt\xC2\xB9"},
      {"prn:stream", "prn:stream"},
      {"a/con/b/nul", "con"},
      // Names that only look alike.
      {"nul_x", ""},
      {"COM0", ""},
      {"LPT10", ""},
      {"conin", ""},
      {"a.nul", ""},
      {"nulls\\console", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DeviceNameIn(c.path), c.device) << c.path;
}

// A folder below a held one: reached level by level, never through a link
// or out of the held folder.
TEST(HeldFolder, ReachesOnlyFoldersBelowIt) {
  test::TempDir dir;
  std::filesystem::create_directories(test::FsPath(dir / "top/a/b"));
  test::WriteFileText(dir / "top/file", "x");
  const platform::HeldFolder top = platform::Folder::Open(dir / "top");
  const std::string shown = top->Path();
  const struct {
    std::string relative;
    std::string found;  // its path; empty for nothing
    std::string error;
  } cases[] = {
      {"a/b", shown + test::Native("a/b/"), ""},
      {"a\\b\\", shown + test::Native("a/b/"), ""},
      {"missing/b", "", ""},
      {"file/b", "", ""},
      {"a/../..", "", "\"" + shown + test::Native("a/..") + "\" leads out of the folder \"" + shown + test::Native("a/") + "\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    platform::HeldFolder found;
    EXPECT_EQ(test::ErrorOf([&] { found = top->FolderBelow(c.relative); }), c.error);
    EXPECT_EQ(found ? found->Path() : "", c.found);
  }
#ifndef _WIN32
  std::filesystem::create_directory_symlink(dir / "top/a", dir / "top/link");
  EXPECT_EQ(test::ErrorOf([&] { top->FolderBelow("link/b"); }), LinkError(shown + "link"));
#endif
}

TEST(OutputFolders, JoinsPartsAndCreatesEveryFolder) {
  const struct {
    const char* base;
    std::vector<std::string> parts;
    const char* result;  // below the scratch folder
    std::vector<std::string> folders;
  } cases[] = {
      {"out/sub", {}, "out/sub/", {"out", "out/sub"}},
      {"out\\", {"a\\b\\"}, "out/a/b/", {"out/a/b"}},
      {"out", {"a/b"}, "out/a/b/", {"out/a/b"}},
      {"out", {"a", "", "b\\c", "d"}, "out/a/b/c/d/", {"out/a/b/c/d"}},
      // Empty levels are dropped.
      {"out", {"\\a"}, "out/a/", {"out/a"}},
      {"out/x/../y", {}, "out/x/../y/", {"out/y"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    test::TempDir dir;
    std::vector<std::string> parts = c.parts;
    parts.resize(4);
    const std::string base = dir / c.base;
    EXPECT_EQ(OutputFolders(base).Make(parts[0], parts[1], parts[2], parts[3])->Path(), dir / c.result);
    for (const std::string& folder : c.folders) EXPECT_TRUE(fs::is_directory(dir / folder)) << folder;
  }
}

TEST(OutputFolders, ExistingFoldersAreLeftAsTheyAre) {
  test::TempDir dir;
  const std::string first = OutputFolders(dir / "out").Make("a/b")->Path();
  test::WriteFileText(dir / "out/a/b/file.txt", "x");
  EXPECT_EQ(OutputFolders(dir / "out").Make("a/b")->Path(), first);
  EXPECT_EQ(test::ListFiles(dir.path()), std::vector<std::string>{"out/a/b/file.txt"});
}

TEST(OutputFolders, RelativeBaseGivesRelativeResult) {
  test::TempDir dir;
  CurrentDirectory cd(dir.path());
  EXPECT_EQ(OutputFolders("out").Make("a")->Path(), test::Native("out/a/"));
  EXPECT_TRUE(fs::is_directory(dir / "out/a"));
}

// A file in the way of a folder: the first folder that cannot be made is
// reported with the system's reason, whether it is the last one or not.
TEST(OutputFolders, FolderThatCannotBeMadeIsReportedWithItsReason) {
#ifdef _WIN32
  const std::string reason = platform::SystemErrorText(183);  // ERROR_ALREADY_EXISTS
#else
  const std::string reason = platform::SystemErrorText(EEXIST);
#endif
  test::TempDir dir;
  test::WriteFileText(dir / "file", "in the way");
  for (const char* part : {"file", "file/sub/deeper"}) {
    EXPECT_EQ(test::ErrorOf([&] { OutputFolders(dir.path()).Make(part); }),
              "Cannot create folder \"" + platform::AbsolutePath(dir / "file") + "\". " + reason)
        << part;
  }
  EXPECT_FALSE(fs::exists(dir / "file/sub"));
  EXPECT_EQ(test::ReadFileBytes(dir / "file"), test::ToBytes("in the way"));
}

TEST(OutputFoldersRefusal, RefusesAndKeepsTheFoldersMadeBefore) {
  test::TempDir dir;
  const std::string tooLong(300, 'x');
  const struct {
    const char* part;
    const char* message;
  } cases[] = {
      {"C:\\data", "The path format is not supported"},
      {"a:b", "The path format is not supported"},
      {"a<b", "Invalid characters in path"},
      {"a>b", "Invalid characters in path"},
      {"a|b", "Invalid characters in path"},
      {"a\"b", "Invalid characters in path"},
      {"a\x01" "b", "Invalid characters in path"},
      {"a\x1F" "b", "Invalid characters in path"},
      {tooLong.c_str(), "The specified path is too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    EXPECT_EQ(test::ErrorOf([&] { OutputFolders(dir / "out").Make("made", c.part); }), c.message);
  }
  // Base and Part1 were made before Part2 was refused; nothing else was.
  std::vector<std::string> made;
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    made.push_back(fs::relative(e.path(), dir.path()).generic_string());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(made, std::vector<std::string>({"out", "out/made"}));
}

TEST(OutputFoldersRefusal, EmptyOrBlankBase) {
  for (const char* base : {"", "   ", "\t"}) EXPECT_EQ(test::ErrorOf([&] { OutputFolders(base).Make(); }), "Invalid characters in path");
}

TEST(OutputFoldersRefusal, LengthLimitCountsCharactersOfTheAbsolutePath) {
  test::TempDir dir;
  CurrentDirectory cd(dir.path());
  const size_t cwd = fs::current_path().string().size() + 1;  // with the separator after it
  // Characters, not bytes: each "é" is two bytes but one character.
  const std::string accented = "é" + std::string(247 - cwd - 1, 'a');
  const struct {
    std::string base;
    const char* message;
  } cases[] = {
      {std::string(247 - cwd, 'a'), ""},
      {accented, ""},
      {std::string(248 - cwd, 'b'), "The specified path is too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base.size());
    EXPECT_EQ(test::ErrorOf([&] { OutputFolders(c.base).Make(); }), c.message);
    EXPECT_EQ(fs::is_directory(test::FsPath(c.base)), *c.message == 0);
  }
}

#ifndef _WIN32
// Windows takes no colon in a folder name.
TEST(OutputFoldersRefusal, ColonInTheCurrentDirectoryIsRefusedToo) {
  test::TempDir dir;
  fs::create_directory(dir / "a:b");
  CurrentDirectory cd(dir / "a:b");
  EXPECT_EQ(test::ErrorOf([] { OutputFolders("out").Make(); }), "The path format is not supported");
  EXPECT_FALSE(fs::exists(dir / "a:b/out"));
}
#endif

TEST(OutputFoldersRefusal, DriveLetterNamesNoDrive) {
  // Only an extended-length path keeps a drive letter at its start here.
  EXPECT_EQ(test::ErrorOf([] { OutputFolders("\\\\?\\Q:\\korvath").Make(); }), "The drive cannot be found");
}

}  // namespace
}  // namespace korvath
