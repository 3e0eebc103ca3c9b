// Hostile entry names on export and import. Whatever a name holds, nothing is
// created, changed or read outside the output folder, and the entry either
// gets its right file or the operation ends with the program's own error line.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "TestUtil.h"
#include "app/FrontEnd.h"
#include "util/Files.h"
#include "util/Paths.h"
#include "util/TempFiles.h"

namespace korvath {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using test::Bytes;

const std::string kContent = "XYZ content";  // an entry of kind other: its file ends in ".xyz"
const std::string kEdited = "XYZ edited";
const std::string kDecoy = "XYZ decoy";

struct NameCase {
  const char* label;
  std::string name;      // the name field's bytes; a full 64 leave no zero byte
  uint32_t field64 = 0;  // the bytes after the name field, which a full name runs into
  std::string file;      // the file the export writes, relative to the output folder
  std::string error;     // or the start of the error the export ends with
  bool tableError = false;  // refused for the name alone: the import fails with the same error
  std::string content = kContent;  // the entry's content, whose first bytes give the suffix
};

const std::string kParentError = "Refused entry name";
const std::string kLevelError = "Refused entry name";
const std::string kBadUtf8 = "No mapping for the Unicode character";
const std::string kColonError = "The path format is not supported";
const std::string kCharError = "Invalid characters in path";
const std::string kFileError = "Cannot create file";
const std::string kFolderError = "Cannot create folder";

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

uint32_t Bytes4(const char (&s)[5]) { return test::FourCC(s); }

const std::vector<NameCase> kCases = {
    // ".." levels in every position and with both separators.
    {"parent first", "..\\x", 0, "", kParentError, true},
    {"parent first slash", "../x", 0, "", kParentError, true},
    {"parent only", "..", 0, "", kParentError, true},
    {"parent inside", "a\\..\\..\\x", 0, "", kParentError, true},
    {"parent inside slash", "a/../../x", 0, "", kParentError, true},
    {"parent mixed separators", "a/..\\..\\x", 0, "", kParentError, true},
    {"parent last", "a\\b\\..", 0, "", kParentError, true},
    {"parent last slash", "a/..", 0, "", kParentError, true},
    {"parent after a root", "\\..\\x", 0, "", kParentError, true},
    {"parent before a final separator", "x\\..\\", 0, "", kParentError, true},
    {"parent that stays inside", "a\\b\\..\\x", 0, "", kParentError, true},
#ifndef _WIN32
    // Windows drops a name's trailing dots.
    {"dots that are no parent", "..b\\...\\x..", 0, "..b/.../x...xyz"},
#endif
    // The suffix comes from the content's first three bytes: a separator
    // there never makes a folder level, and "." or ".." levels that name and
    // suffix make together are refused by export and import alike.
    {"suffix with a slash", ".", 0, "..dat", "", false, "/ZZ precious"},
    {"suffix with a backslash", ".", 0, "..dat", "", false, "\\ZZ precious"},
    {"suffix with a slash inside", "x", 0, "x.dat", "", false, "a/b"},
    {"name and empty suffix make a parent", ".", 0, "", kLevelError, true, std::string("\0ab", 3)},
    {"file of an empty suffix makes a parent", "a\\.", 0, "", kLevelError, true, std::string("\0\0\0", 3)},
    {"dot level", "a\\.\\b", 0, "", kLevelError, true},
    {"dot level first", "./b", 0, "", kLevelError, true},
    // Absolute names stay below the output folder.
    {"root", "/etc/x", 0, "etc/x.xyz"},
    {"root backslash", "\\etc\\x", 0, "etc/x.xyz"},
    {"network share", "\\\\server\\share\\x", 0, "server/share/x.xyz"},
    {"network share slash", "//server/share/x", 0, "server/share/x.xyz"},
    {"drive and root", "C:\\x", 0, "", kColonError},
    {"drive relative", "C:x", 0, "", kColonError},
    {"drive and slash", "c:/Windows/x", 0, "", kColonError},
    // Control characters: refused in folders, passed to the file system in the file name.
    {"control in folder", "a\x01\\x", 0, "", kCharError},
    {"tab in folder", "a\tb/x", 0, "", kCharError},
#ifndef _WIN32
    // Windows takes no control characters in a file name.
    {"control in file name", "d\\x\x01y", 0, "d/x\x01y.xyz"},
    {"line feed in file name", "x\ny", 0, "x\ny.xyz"},
#endif
#ifdef _WIN32
    // Names that Windows takes for devices: refused, never the device; the
    // import finds no file for them and keeps the stored content.
    {"device as file", "a\\nul", 0, "", kFileError},
    {"device with extension", "COM1.txt", 0, "", kFileError},
    {"console device", "CONIN$", 0, "", kFileError},
    {"device as folder", "aux\\x", 0, "", kFolderError},
    {"device folder with a dot", "d\\prn.\\x", 0, "", kLevelError, true},
    // Windows drops a level's trailing dots and spaces, so that the file
    // would be another one than named.
    {"level ending in a space", "dsp \\x", 0, "", kLevelError, true},
    {"level ending in a dot", "d.\\x", 0, "", kLevelError, true},
    {"level of dots", "...\\x", 0, "", kLevelError, true},
    {"suffix ending in a dot", "x", 0, "", kLevelError, true, "AB. content"},
#endif
    // Names that fill all 64 bytes and run on into the bytes after the field.
    {"64 bytes", std::string(64, 'n'), 0, std::string(64, 'n') + ".xyz"},
    {"64 bytes running on", "d\\" + std::string(62, 'n'), Bytes4("ABC\0"), "d/" + std::string(62, 'n') + "ABC.xyz"},
    {"64 bytes making a parent", std::string(61, 'n') + "\\..", Bytes4("\\x\0\0"), "", kParentError, true},
    {"64 bytes cut inside a character", std::string(63, 'n') + "\xC3", 0, "", kBadUtf8, true},
    {"64 bytes, character ends after", std::string(63, 'n') + "\xC3", Bytes4("\xA9\0\0\0"),
     std::string(63, 'n') + "\xC3\xA9.xyz"},
    // Long Unicode names.
    {"CJK folders", "\xE6\x97\xA5\xE6\x9C\xAC\\" + Repeat("\xE8\xAA\x9E", 18), 0,
     "\xE6\x97\xA5\xE6\x9C\xAC/" + Repeat("\xE8\xAA\x9E", 18) + ".xyz"},
    {"64 bytes of emoji", Repeat("\xF0\x9F\x98\x80", 16), 0, Repeat("\xF0\x9F\x98\x80", 16) + ".xyz"},
};

// One entry at offset 88, right after the table.
Bytes OneEntryArc(const NameCase& c) {
  const Bytes z = test::Deflate(test::ToBytes(c.content));
  return test::Concat({test::ArcHeader(1),
                       test::ArcRecord(test::ToBytes(c.name), static_cast<uint32_t>(z.size()), 88, c.field64,
                                       static_cast<uint32_t>(c.content.size())),
                       z});
}

// Every path below a folder, links not followed, with the content of each file.
std::map<std::string, Bytes> Snapshot(const std::string& folder) {
  std::map<std::string, Bytes> tree;
  const fs::path root = test::FsPath(folder);
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::u8string name = fs::relative(e.path(), root).generic_u8string();
    const std::string path(name.begin(), name.end());
    tree[path] = e.is_regular_file() && !e.is_symlink() ? test::ReadFileBytes(folder + "/" + path) : Bytes{};
  }
  return tree;
}

// A sandbox: root/p/out is the output folder, root/p/game.arc the archive;
// root/p/sentinel and the decoy files in root and root/p must stay untouched.
class PathSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root / "p/sentinel");
    fs::create_directories(root / "p/etc");
    test::WriteFileText(root / "p/sentinel/keep.txt", "sentinel");
    for (const std::string decoy : {"x.xyz", "p/x.xyz", "p/sentinel/x.xyz", "p/etc/x.xyz"})
      test::WriteFileText(root / decoy, kDecoy);
  }

  Outcome Run(const std::string& option, test::RecordingConsole& console) {
    return RunOperation({.option = option, .inputFile = arc, .outputFolder = out}, console);
  }

  // Nothing outside the output folder changed; every new path lies below it
  // or is one of `allowed`.
  void ExpectOnlyInside(const std::map<std::string, Bytes>& before, const std::vector<std::string>& allowed) {
    const auto after = Snapshot(root.path());
    for (const auto& [path, bytes] : before) {
      const auto it = after.find(path);
      ASSERT_NE(it, after.end()) << path << " was removed";
      EXPECT_EQ(it->second, bytes) << path << " was changed";
    }
    for (const auto& [path, bytes] : after) {
      if (before.count(path) || std::find(allowed.begin(), allowed.end(), path) != allowed.end()) continue;
      EXPECT_TRUE(path == "p/out" || path.rfind("p/out/", 0) == 0) << path << " was created outside the output folder";
    }
  }

  test::TempDir root;
  const std::string arc = root / "p/game.arc";
  const std::string out = root / "p/out";
};

TEST_F(PathSafetyTest, ExportWritesTheRightFileOrEndsWithItsError) {
  for (const NameCase& c : kCases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(out);
    test::WriteFileBytes(arc, OneEntryArc(c));
    const auto before = Snapshot(root.path());
    test::RecordingConsole console;
    const Outcome outcome = Run("-e", console);

    ExpectOnlyInside(before, {});
    const std::vector<std::string> written = fs::exists(out) ? test::ListFiles(out) : std::vector<std::string>{};
    if (c.error.empty()) {
      EXPECT_EQ(outcome, Outcome::Completed) << console.lines.back();
      ASSERT_EQ(written, std::vector<std::string>{c.file});
      EXPECT_EQ(test::ReadFileBytes(out + "/" + c.file), test::ToBytes(c.content));
    } else {
      EXPECT_EQ(outcome, Outcome::Failed);
      EXPECT_EQ(console.lines.back().rfind("ERROR: " + c.error, 0), 0u) << console.lines.back();
      EXPECT_TRUE(written.empty());
    }
  }
  EXPECT_FALSE(fs::exists("/etc/x.xyz"));
}

TEST_F(PathSafetyTest, ImportReadsOnlyInsideAndWritesOnlyTheNewArchive) {
  for (const NameCase& c : kCases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(out);
    fs::remove(arc + ".NEW");
    test::WriteFileBytes(arc, OneEntryArc(c));
    test::RecordingConsole exportConsole;
    Run("-e", exportConsole);
    // An export refused before it made the folder leaves it to be made here:
    // an import from a folder that is not there stops before the names.
    fs::create_directories(out);
    for (const std::string& file : test::ListFiles(out)) test::WriteFileText(out + "/" + file, kEdited);
    const auto before = Snapshot(root.path());
    test::RecordingConsole console;
    const Outcome outcome = Run("-i", console);

    ExpectOnlyInside(before, {"p/game.arc.NEW"});
    if (c.tableError) {
      EXPECT_EQ(outcome, Outcome::Failed);
      EXPECT_EQ(console.lines.back().rfind("ERROR: " + c.error, 0), 0u) << console.lines.back();
      EXPECT_FALSE(fs::exists(arc + ".NEW"));
    } else {
      // The edited file where the export wrote one, else the stored content.
      ASSERT_EQ(outcome, Outcome::Completed) << console.lines.back();
      const auto records = test::ParseArc(test::ReadFileBytes(arc + ".NEW"));
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].content, test::ToBytes(c.error.empty() ? kEdited : c.content));
    }
    // The import only ever writes the new archive.
    for (const auto& [path, bytes] : Snapshot(root.path())) {
      if (path.rfind("p/out/", 0) == 0) {
        EXPECT_EQ(before.count(path), 1u) << path;
      }
    }
  }
}

// An entry whose file would be the archive being exported, however the
// archive and the folder are spelt: the export stops before it replaces the
// archive, naming both, and the archive stays byte for byte.
TEST_F(PathSafetyTest, ExportNeverReplacesItsOwnArchive) {
  const Bytes archive = test::BuildArc({{"first", test::ToBytes(kContent)}, {"game", test::ToBytes("ARC\0 not an archive"s)}});
  struct Spelling {
    const char* label;
    std::string archive, folder;
  } spellings[] = {
      {"as given", arc, root / "p"},
      {"folder with a dot level", arc, root / "p/."},
      {"folder through its parent", arc, root / "p/../p"},
      {"archive through its folder's parent", root / "p/../p/game.arc", root / "p"},
  };
  for (const Spelling& c : spellings) {
    SCOPED_TRACE(c.label);
    test::WriteFileBytes(arc, archive);
    test::RecordingConsole console;
    EXPECT_EQ(RunOperation({.option = "-e", .inputFile = c.archive, .outputFolder = c.folder}, console),
              Outcome::Failed);
    EXPECT_EQ(console.lines.back().rfind("ERROR: The entry \"game\" would be written to \"", 0), 0u)
        << console.lines.back();
    EXPECT_NE(console.lines.back().find("which is the archive \"" + c.archive + "\" being exported"),
              std::string::npos)
        << console.lines.back();
    EXPECT_EQ(test::ReadFileBytes(arc), archive);
  }
}

#ifndef _WIN32
// A symbolic link below the output folder, to a folder or to a file outside
// it, is never written through: the export stops with an error naming the
// link, and nothing outside is written. The import reads a link to a file as
// the user's replacement file (a mod folder may be built from links), but
// never a folder level that is a link. The folder itself may be reached
// through a link.
TEST_F(PathSafetyTest, LinksBelowTheFolderAreNotFollowed) {
  fs::create_directories(root / "outside/b");
  test::WriteFileText(root / "outside/secret.xyz", "XYZ secret");
  test::WriteFileText(root / "outside/b/c.xyz", "XYZ secret");
  fs::create_directory_symlink(root / "p", root / "linked-p");
  struct Case {
    const char* label;
    std::string entry, link, target;  // the link's path below the output folder, and where it points
  } cases[] = {
      {"folder link", "a\\b\\c", "a", root / "outside"},
      {"file link", "secret", "secret.xyz", root / "outside/secret.xyz"},
      {"relative folder link", "a\\b\\c", "a", "../../outside"},
  };
  for (const Case& c : cases) {
    for (const std::string& folder : {out, root / "linked-p/out"}) {
      SCOPED_TRACE(std::string(c.label) + " in " + folder);
      fs::remove_all(out);
      fs::remove(arc + ".NEW");
      fs::create_directories(out);
      fs::create_symlink(c.target, out + "/" + c.link);
      test::WriteFileBytes(arc, test::BuildArc({{c.entry, test::ToBytes(kContent)}}));
      const auto before = Snapshot(root.path());
      const std::string link = folder + "/" + c.link;
      for (const std::string option : {"-e", "-i"}) {
        test::RecordingConsole console;
        const Outcome outcome = RunOperation({.option = option, .inputFile = arc, .outputFolder = folder}, console);
        if (option == "-i" && c.entry == "secret") {
          EXPECT_EQ(outcome, Outcome::Completed);
          EXPECT_EQ(test::ParseArc(test::ReadFileBytes(arc + ".NEW"))[0].content, test::ToBytes("XYZ secret"));
          fs::remove(arc + ".NEW");
          continue;
        }
        EXPECT_EQ(outcome, Outcome::Failed);
        EXPECT_EQ(console.lines.back(), "ERROR: " + LinkError(link));
      }
      EXPECT_EQ(Snapshot(root.path()), before);
    }
  }
}
#endif

#ifdef _WIN32
// A long name and its short name name one file, however unlike they are
// spelt: the export notices that the file system hands over the file of an
// earlier entry, and stops at the second, naming both.
TEST_F(PathSafetyTest, ShortNameOfAnEarlierFileIsACollision) {
  fs::create_directories(test::FsPath(out));
  const std::string longFile = out + "\\verylongname.xfs";
  test::WriteFileText(longFile, "x");
  const std::string shortName = test::ShortName(longFile);
  if (shortName.empty() || shortName == "verylongname.xfs") GTEST_SKIP() << "no short names here";
  fs::remove_all(test::FsPath(out));
  const std::string second = shortName.substr(0, shortName.rfind('.'));  // the suffix comes from the content
  test::WriteFileBytes(arc, test::BuildArc({{"verylongname", test::ToBytes("XFS\0 first"s)},
                                            {second, test::ToBytes("XFS\0 second"s)}}));
  test::RecordingConsole console;
  EXPECT_EQ(Run("-e", console), Outcome::Failed);
  EXPECT_EQ(console.lines.back(), "ERROR: The entries \"verylongname\" and \"" + second +
                                      "\" would both be written to \"" + longFile + "\"");
  EXPECT_EQ(test::ReadFileBytes(longFile), test::ToBytes("XFS\0 first"s));
}

// A device's name is never a file: it is missing to the import, and a file or
// folder of that name is refused with an error that names it.
TEST(DeviceNameTest, NeverAFile) {
  test::TempDir dir;
  test::WriteFileText(dir / "file.txt", "a file");
  EXPECT_TRUE(platform::FileExists(dir / "file.txt"));
  for (const std::string& path : {std::string("NUL"), std::string("aux"), std::string("COM1"), std::string("conout$"),
                                 std::string("\\\\.\\NUL"), dir / "nul.txt", dir / "a/Nul.txt", dir.path()})
    EXPECT_FALSE(platform::FileExists(path)) << path;

  const std::string file = dir / "nul.txt";
  EXPECT_EQ(test::ErrorOf([&] { platform::SaveFile(file, "x", 1); }),
            "Cannot create file \"" + file + "\". \"nul.txt\" names a device on Windows");
  EXPECT_EQ(test::ErrorOf([&] { OutputFolders(dir.path()).Make("x\\con\\y"); }),
            "Cannot create folder \"" + platform::AbsolutePath(dir / "x") + "\\con\". \"con\" names a device on Windows");
  EXPECT_EQ(test::ListFiles(dir.path()), std::vector<std::string>{"file.txt"});
}
#endif

}  // namespace
}  // namespace korvath
