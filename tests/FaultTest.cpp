// Faults of the file system around the operations: a full disk under the
// output, and replacement files that cannot be read. The operation ends with
// its own error line; what was written before stays whole, and the input and
// an earlier rebuild are never damaged.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "TestUtil.h"
#include "util/Paths.h"
#include "app/FrontEnd.h"
#include "ops/Operations.h"
#include "util/TempFiles.h"

namespace korvath {
namespace {

namespace fs = std::filesystem;
using test::ArcEntrySpec;
using test::Bytes;

// Bytes that deflate does not shrink, led by three letters that name the file.
Bytes Incompressible(const std::string& kind, size_t size) {
  Bytes b(kind.begin(), kind.end());
  std::mt19937 random(static_cast<uint32_t>(size));
  while (b.size() < size) b.push_back(static_cast<uint8_t>(random()));
  return b;
}

// A 64 KB tmpfs on a fresh folder, unmounted again at the end.
class SmallDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
      GTEST_SKIP() << "Cannot mount a small tmpfs here (" << std::strerror(errno) << "); the full-disk cases need one";
    mounted = true;
  }
  void TearDown() override {
    if (mounted) ::umount2(disk.c_str(), MNT_DETACH);
  }

  test::TempDir dir;
  const std::string disk = dir.path();
  bool mounted = false;
};

TEST_F(SmallDiskTest, ExportEndsWithItsErrorAndKeepsTheFilesWrittenBefore) {
  // The archive elsewhere, the output folder on the small disk.
  test::TempDir work;
  const std::string arc = work / "game.arc", out = dir / "out";
  const std::vector<ArcEntrySpec> entries = {{"a\\first", Incompressible("AAA", 8192)},
                                         {"a\\second", Incompressible("BBB", 8192)},
                                         {"big", Incompressible("CCC", 256 * 1024)},
                                         {"after", Incompressible("DDD", 100)}};
  test::WriteFileBytes(arc, test::BuildArc(entries));
  test::RecordingConsole console;
  EXPECT_EQ(RunOperation({.option = "-e", .inputFile = arc, .outputFolder = out}, console), Outcome::Failed);

  EXPECT_EQ(console.lines.back(), "ERROR: Cannot create file \"" + out + "/big.ccc\". No space left on device");
  EXPECT_EQ(test::ListFiles(out), (std::vector<std::string>{"a/first.aaa", "a/second.bbb"}));
  EXPECT_EQ(test::ReadFileBytes(out + "/a/first.aaa"), entries[0].content);
  EXPECT_EQ(test::ReadFileBytes(out + "/a/second.bbb"), entries[1].content);  // and nothing half-written
}

TEST_F(SmallDiskTest, ImportEndsWithItsErrorAndLeavesTheEarlierRebuild) {
  // The archive and its earlier rebuild on the small disk, the edited files elsewhere.
  test::TempDir work;
  const std::string arc = dir / "game.arc", rebuilt = arc + ".NEW", out = work / "out";
  test::WriteFileBytes(arc, test::BuildArc({{"one", Incompressible("ONE", 1000)}, {"two", Incompressible("TWO", 10)}}));
  test::RecordingConsole console;
  ASSERT_EQ(RunOperation({.option = "-e", .inputFile = arc, .outputFolder = out}, console), Outcome::Completed);
  test::WriteFileText(rebuilt, "an earlier rebuild");
  test::WriteFileBytes(out + "/two.two", Incompressible("TWO", 256 * 1024));
  const Bytes input = test::ReadFileBytes(arc);

  EXPECT_EQ(RunOperation({.option = "-i", .inputFile = arc, .outputFolder = out}, console), Outcome::Failed);
  // The full disk is reported once every entry is done, where the whole archive is saved.
  ASSERT_GE(console.lines.size(), 2u);
  EXPECT_EQ(console.lines[console.lines.size() - 2], "Importing 2|2 = two.two");
  EXPECT_EQ(console.lines.back(), "ERROR: Cannot create file \"" + rebuilt + "\". No space left on device");
  EXPECT_EQ(test::ReadFileBytes(rebuilt), test::ToBytes("an earlier rebuild"));
  EXPECT_EQ(test::ReadFileBytes(arc), input);
  EXPECT_EQ(test::ListFiles(disk), (std::vector<std::string>{"game.arc", "game.arc.NEW"}));  // nothing half-written
}

// An output folder on a read-only file system: the export stops at the first
// entry with the folder's own reason, and writes nothing.
TEST(ReadOnlyDiskTest, FolderThatCannotBeMadeIsReportedWithItsReason) {
  test::TempDir dir, work;
  if (::mount("tmpfs", dir.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_RDONLY, "size=64k") != 0)
    GTEST_SKIP() << "Cannot mount a read-only tmpfs here (" << std::strerror(errno) << ")";
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{dir.path()};

  const std::string arc = work / "game.arc", out = dir / "out";
  test::WriteFileBytes(arc, test::BuildArc({{"a\\first", Incompressible("AAA", 100)}, {"second", Incompressible("BBB", 100)}}));
  test::RecordingConsole console;
  EXPECT_EQ(RunOperation({.option = "-e", .inputFile = arc, .outputFolder = out}, console), Outcome::Failed);
  ASSERT_GE(console.lines.size(), 2u);
  EXPECT_EQ(console.lines[console.lines.size() - 2], "Exporting 1|2 = a\\first");
  EXPECT_EQ(console.lines.back(), "ERROR: Cannot create folder \"" + out + "\". Read-only file system");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A temporary file left by a run that was cut off is replaced; a target name
// with no room for the temporary file's suffix is still written. Neither
// leaves a temporary file.
TEST(TempFileTest, LeftoverIsReplacedAndLongNamesAreWritten) {
  test::TempDir dir;
  const std::string target = dir / "a.bin", longTarget = dir.path() + "/" + std::string(250, 'n');
  test::WriteFileText(target + platform::kTempSuffix, "left by a power cut");
  for (const std::string& path : {target, longTarget}) {
    platform::SaveFile(path, "new", 3);
    EXPECT_EQ(test::ReadFileBytes(path), test::ToBytes("new")) << path;
  }
  EXPECT_EQ(test::ListFiles(dir.path()), (std::vector<std::string>{"a.bin", std::string(250, 'n')}));
}

// An archive that is no regular file (a device, a pipe) could give bytes
// without end: it is refused at once, before a byte is read.
TEST(ArchiveSourceTest, DeviceOrPipeIsRefusedAtOnce) {
  test::TempDir dir;
  const std::string fifo = dir / "pipe.arc";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  fs::create_directory(dir / "out");
  for (const std::string& archive : {std::string("/dev/zero"), fifo}) {
    for (const char* option : {"-e", "-i"}) {
      SCOPED_TRACE(archive + " " + option);
      test::RecordingConsole console;
      EXPECT_EQ(RunOperation({.option = option, .inputFile = archive, .outputFolder = dir / "out"}, console),
                Outcome::Failed);
      EXPECT_EQ(console.lines.back(), "ERROR: Cannot open file \"" + archive + "\". Not a regular file");
    }
  }
  EXPECT_EQ(test::ListFiles(dir.path()), std::vector<std::string>{});
}

// However many workers run, the files open at once stay few: 64 workers
// export and import thousands of small entries of one folder with a limit of
// 256 open files.
TEST(OpenFileLimitTest, ManyWorkersStayWithinAFewOpenFiles) {
  test::TempDir dir;
  std::vector<test::ArcEntrySpec> entries;
  for (size_t i = 0; i < 4000; ++i) entries.push_back({"d\\e" + std::to_string(i), test::ToBytes("XYZ " + std::to_string(i))});
  const std::string arc = dir / "game.arc", out = dir / "out";
  test::WriteFileBytes(arc, test::BuildArc(entries));
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  struct rlimit limited = old;
  limited.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limited), 0);
  test::RecordingConsole console;
  for (const unsigned workers : {32u, 64u}) {
    SCOPED_TRACE(workers);
    EXPECT_EQ(ExportArchive(arc, out, console, {.workers = workers}), OperationResult::Done) << console.lines.back();
    EXPECT_EQ(ImportArchive(arc, out, console, {.workers = workers}), OperationResult::Done) << console.lines.back();
  }
  ::setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_EQ(test::ParseArc(test::ReadFileBytes(arc + ".NEW")).size(), entries.size());
}

// A message file of one string, "a".
Bytes OneStringGmd() { return test::GmdOf({"a"}); }

struct ReplacementCase {
  const char* label;
  Bytes content;      // the entry's stored content
  std::string file;   // its exported file, relative to the output folder
  std::string target;  // what the replacement becomes: a link to this, or "" to remove it
  bool fifo = false;   // or a named pipe in its place
  std::string leftOut = {};  // what the warning says of it; empty: no warning
};

// Between the export and the import, the replacement file becomes a symbolic
// link, is removed, or is no regular file. A link to a file is read through:
// one that cannot be opened is named on an error line, and the import writes
// nothing, leaving an earlier rebuild alone. One that is gone, or leads to no
// regular file (nothing, a device, a folder, a pipe), counts as missing: the
// entry keeps its stored content, and a warning names what is there.
TEST(ReplacementFaultTest, LinkedReplacementIsReadMissingOneKeepsTheEntry) {
  // Open fails for everyone on a write-only kernel setting.
  const std::string noOpen = "/proc/sys/vm/drop_caches";
  const Bytes other = {'X', 'Y', 'Z', 1, 2, 3};
  const Bytes tex = test::MakeTex({19, 4, 4, test::BlockLevels(8, 4, 4, 1)});
  const Bytes wav = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
  const std::vector<ReplacementCase> cases = {
      {"other kind, cannot open", other, "e.xyz", noOpen},
      {"GMD text, cannot open", OneStringGmd(), "e.txt", noOpen},
      {"TEX image, cannot open", tex, "e.dds", noOpen},
      {"removed", other, "e.xyz", ""},
      {"dangling link", OneStringGmd(), "e.txt", "/nonexistent/e.txt", false,
       "it is a link that leads to no regular file"},
      {"named pipe", tex, "e.dds", "", true, "it is not a regular file"},
      {"link to a device", wav, "e.wav", "/dev/zero", false, "it is a link that leads to no regular file"},
      {"link to a folder", other, "e.xyz", "/tmp", false, "it is a link to a folder, not a file"},
  };
  for (const ReplacementCase& c : cases) {
    SCOPED_TRACE(c.label);
    test::TempDir dir;
    const std::string arc = dir / "game.arc", rebuilt = arc + ".NEW", out = dir / "out";
    const std::string replacement = out + "/" + c.file;
    test::WriteFileBytes(arc, test::BuildArc({{"e", c.content}}));
    test::RecordingConsole console;
    ASSERT_EQ(RunOperation({.option = "-e", .inputFile = arc, .outputFolder = out}, console), Outcome::Completed);
    ASSERT_TRUE(fs::exists(replacement));
    test::WriteFileText(rebuilt, "an earlier rebuild");
    fs::remove(replacement);
    if (!c.target.empty()) fs::create_symlink(c.target, replacement);
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(replacement.c_str(), 0644), 0);
    }

    test::RecordingConsole imported;
    const Outcome outcome = RunOperation({.option = "-i", .inputFile = arc, .outputFolder = out}, imported);
    if (c.target != noOpen) {
      ASSERT_EQ(outcome, Outcome::Completed) << imported.lines.back();
      EXPECT_EQ(test::ParseArc(test::ReadFileBytes(rebuilt))[0].content, c.content);
      const std::vector<std::string> warnings = {
          "Warning: \"" + replacement + "\" was left out: " + c.leftOut + "; entry \"e\" keeps its content"};
      EXPECT_EQ(imported.errors, c.leftOut.empty() ? std::vector<std::string>{} : warnings);
    } else {
      EXPECT_EQ(outcome, Outcome::Failed);
      ASSERT_GE(imported.lines.size(), 2u);
      EXPECT_EQ(imported.lines[imported.lines.size() - 2].rfind("ERROR: Cannot open file \"" + replacement + "\"", 0),
                0u)
          << imported.lines[imported.lines.size() - 2];
      EXPECT_EQ(test::ReadFileBytes(rebuilt), test::ToBytes("an earlier rebuild"));
      // The unfinished rebuild left no temporary file beside the archive.
      std::vector<std::string> beside;
      for (const fs::directory_entry& e : fs::directory_iterator(dir.path()))
        if (!e.is_directory()) beside.push_back(e.path().filename().string());
      std::sort(beside.begin(), beside.end());
      EXPECT_EQ(beside, (std::vector<std::string>{"game.arc", "game.arc.NEW"}));
    }
  }
}

}  // namespace
}  // namespace korvath
