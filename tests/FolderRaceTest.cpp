// Runs whose folders another program changes while they go on: a level
// swapped for a link to a folder outside, a second export into the same
// folder, too few open files allowed, leftovers of the temporary names. No
// write and no read leads outside, and a run that reports success left (or
// read) exactly its own files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TestUtil.h"
#include "ops/Operations.h"
#include "ops/RunSettings.h"

#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace korvath {
namespace {

namespace fs = std::filesystem;

std::string Numbered(const char* prefix, size_t i) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04zu", i);
  return std::string(prefix).append(digits);
}

// An archive of `count` small entries in the folder "a", each holding its
// number and `mark`, exported as "a/e<number>.txt".
std::vector<test::ArcEntrySpec> Entries(size_t count, const std::string& mark) {
  std::vector<test::ArcEntrySpec> entries;
  for (size_t i = 0; i < count; ++i)
    entries.push_back({Numbered("a\\e", i), test::ToBytes(Numbered("TXT entry ", i) + " " + mark + std::string(200, '.'))});
  return entries;
}

// A console that tells, from any thread, how many lines the run has written.
class CountingConsole : public test::RecordingConsole {
 public:
  void WriteLine(std::string_view line) override {
    RecordingConsole::WriteLine(line);
    ++count;
  }
  std::atomic<size_t> count = 0;
};

// Until the run has written this many lines and the folder exists.
void WaitForLines(const CountingConsole& console, size_t lines, const std::string& folder,
                  const std::atomic<bool>& finished) {
  while ((console.count < lines || !fs::is_directory(folder)) && !finished) std::this_thread::yield();
}

#ifndef _WIN32
// What another program does in one step: the folder and the link trade
// places, atomically.
void Exchange(const std::string& a, const std::string& b) {
  ASSERT_EQ(::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0) << errno;
}

// How a run went that had a level of its folder traded for a link.
struct SwappedRun {
  OperationResult result{};
  std::string error;     // the run's failure; empty when it returned
  bool swapped = false;  // false when the run ended before the swap was due
};

// Runs the operation on a thread of its own and, once it has written `lines`
// lines and `level` exists, trades the level for `link` in one step.
SwappedRun RunSwapping(const std::function<OperationResult(Console&)>& operation, size_t lines,
                       const std::string& level, const std::string& link) {
  SwappedRun outcome;
  CountingConsole console;
  std::atomic<bool> finished = false;
  std::thread run([&] {
    try {
      outcome.result = operation(console);
    } catch (const Error& e) {
      outcome.error = e.what();
    }
    finished = true;
  });
  WaitForLines(console, lines, level, finished);
  if (!finished) {
    Exchange(level, link);
    outcome.swapped = true;
  }
  run.join();
  return outcome;
}

// A level of the output folder traded for a link to a folder outside once
// the export is past its first files: the files that follow go into the
// folder the run holds, wherever it now is, or the run stops with an error;
// none goes outside.
TEST(FolderRaceTest, ExportSwappedForALinkWritesNothingOutside) {
  int swapped = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test::TempDir dir;
    const std::vector<test::ArcEntrySpec> entries = Entries(1500, "inside");
    test::WriteFileBytes(dir / "game.arc", test::BuildArc(entries));
    fs::create_directory(dir / "outside");
    fs::create_directory_symlink(dir / "outside", dir / "link");
    const SwappedRun run = RunSwapping(
        [&](Console& console) { return ExportArchive(dir / "game.arc", dir / "out", console, RunSettings{}); },
        3 + static_cast<size_t>(round) * 100, dir / "out/a", dir / "link");
    swapped += run.swapped;
    EXPECT_EQ(test::ListFiles(dir / "outside"), std::vector<std::string>{});
    if (run.error.empty()) {
      EXPECT_EQ(run.result, OperationResult::Done);
    } else {
      EXPECT_NE(run.error.find("is a symbolic link inside the folder"), std::string::npos) << run.error;
    }
  }
  EXPECT_GT(swapped, 0);
}

// The same during an import: the outside folder holds files of the same
// names with other bytes, none of which reaches the rebuilt archive.
TEST(FolderRaceTest, ImportSwappedForALinkReadsNothingOutside) {
  int swapped = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test::TempDir dir;
    const std::vector<test::ArcEntrySpec> entries = Entries(1500, "stored");
    test::WriteFileBytes(dir / "game.arc", test::BuildArc(entries));
    fs::create_directories(dir / "in/a");
    fs::create_directory(dir / "outside");
    for (size_t i = 0; i < entries.size(); ++i) {
      test::WriteFileText(dir / ("in/a/" + Numbered("e", i) + ".txt"), Numbered("TXT edit ", i) + " inside");
      test::WriteFileText(dir / ("outside/" + Numbered("e", i) + ".txt"), Numbered("TXT edit ", i) + " OUTSIDE");
    }
    fs::create_directory_symlink(dir / "outside", dir / "link");
    const SwappedRun run = RunSwapping(
        [&](Console& console) { return ImportArchive(dir / "game.arc", dir / "in", console, RunSettings{}); },
        3 + static_cast<size_t>(round) * 100, dir / "in/a", dir / "link");
    swapped += run.swapped;
    if (!run.error.empty()) {
      EXPECT_NE(run.error.find("is a symbolic link inside the folder"), std::string::npos) << run.error;
      continue;
    }
    ASSERT_EQ(run.result, OperationResult::Done);
    for (const test::ArcRecordRead& record : test::ParseArc(test::ReadFileBytes(dir / "game.arc.NEW"))) {
      const std::string content(record.content.begin(), record.content.end());
      EXPECT_EQ(content.find("OUTSIDE"), std::string::npos) << record.name;
    }
  }
  EXPECT_GT(swapped, 0);
}

// Runs the program with at most `files` files open at once.
test::RunResult RunWithOpenFiles(int files, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--nofile=" + std::to_string(files), KORVATH_EXE};
  all.insert(all.end(), args.begin(), args.end());
  return test::Run(all, "/usr/bin/prlimit");
}

// A folder a thousand levels deep, with a stray file at its bottom, walked
// under a limit of 64 open files; an export under 32, with files in many
// folders.
TEST(FolderRaceTest, FewOpenFilesAllowed) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "game.arc", test::BuildArc({{"e", test::ToBytes("TXT text")}}));
  std::string deep = dir / "in";
  fs::create_directory(deep);
  for (int level = 0; level < 1000; ++level) fs::create_directory(deep += "/d");
  test::WriteFileText(deep + "/stray.bin", "x");
  const test::RunResult walked = RunWithOpenFiles(64, {"-i", dir / "game.arc", dir / "in"});
  EXPECT_EQ(walked.exitCode, 0) << walked.err;
  EXPECT_EQ(walked.ErrorLines(),
            std::vector<std::string>{"Warning: \"" + deep + "/stray.bin\" was left out: no entry of the archive takes a file of this name"});

  std::vector<test::ArcEntrySpec> entries;
  for (size_t i = 0; i < 600; ++i) entries.push_back({Numbered("f", i % 40) + "\\" + Numbered("e", i), test::Concat({test::ToBytes("TXT"), test::Pattern(3000, static_cast<uint8_t>(i))})});
  test::WriteFileBytes(dir / "many.arc", test::BuildArc(entries));
  const test::RunResult exported = RunWithOpenFiles(32, {"-e", dir / "many.arc", dir / "out"});
  EXPECT_EQ(exported.exitCode, 0) << exported.out << exported.err;
  EXPECT_EQ(test::ListFiles(dir / "out").size(), entries.size());
}

// Runs the program as the user "nobody", which root may become: its exit
// code, and its standard error in errFile. The program is run from a copy in
// the scratch folder, which nobody may reach wherever the build lies.
int RunAsNobody(const test::TempDir& dir, const std::vector<std::string>& args, const std::string& errFile) {
  const std::string program = dir / "korvath-arc";
  std::filesystem::copy_file(KORVATH_EXE, program);
  ::chmod(program.c_str(), 0755);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_WRONLY);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ::dup2(devnull, 1);
    ::dup2(err, 2);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(98);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A scratch folder that the user "nobody" may read, and write where asked.
void OpenToOthers(const test::TempDir& dir) { ::chmod(dir.path().c_str(), 0777); }

// A folder below the import's folder that cannot be read is named, and the
// walk goes on past it: the stray file beside it is named too.
TEST(FolderRaceTest, UnreadableFolderIsNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a user to whom the folder is closed";
  test::TempDir dir;
  OpenToOthers(dir);
  test::WriteFileBytes(dir / "game.arc", test::BuildArc({{"e", test::ToBytes("TXT text")}}));
  fs::create_directories(dir / "in/closed");
  test::WriteFileText(dir / "in/stray.bin", "x");
  ::chmod((dir / "in/closed").c_str(), 0700);
  EXPECT_EQ(RunAsNobody(dir, {"-i", dir / "game.arc", dir / "in"}, dir / "err.txt"), 0);
  const test::Bytes errBytes = test::ReadFileBytes(dir / "err.txt");
  const std::string err(errBytes.begin(), errBytes.end());
  EXPECT_EQ(err, "Warning: Cannot read folder \"" + dir / "in/closed/" +
                     "\". Permission denied; the files in it were not checked\n"
                     "Warning: \"" + dir / "in/stray.bin" + "\" was left out: no entry of the archive takes a file of this name\n");
}

// Another user's file of a writer's temporary name, in a shared folder where
// no one may remove another's files: the program, run as another user, takes
// another temporary name.
TEST(FolderRaceTest, AnotherUsersLeftoverIsPassedBy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs two users";
  test::TempDir dir;
  OpenToOthers(dir);
  test::WriteFileBytes(dir / "game.arc", test::BuildArc({{"e", test::ToBytes("TXT text")}}));
  fs::create_directory(dir / "out");
  ::chmod((dir / "out").c_str(), 01777);
  test::WriteFileText(dir / "out/e.txt.korvath-tmp", "root's");
  EXPECT_EQ(RunAsNobody(dir, {"-e", dir / "game.arc", dir / "out"}, dir / "err.txt"), 0);
  EXPECT_EQ(test::ReadFileBytes(dir / "out/e.txt"), test::ToBytes("TXT text"));
  EXPECT_EQ(test::ReadFileBytes(dir / "out/e.txt.korvath-tmp"), test::ToBytes("root's"));
}
#endif

#ifdef _WIN32
// A level that the run holds cannot be moved away, which is the first step
// of putting a junction in its place: the export writes every file into it.
TEST(FolderRaceTest, HeldLevelCannotBeMovedAway) {
  test::TempDir dir;
  const std::vector<test::ArcEntrySpec> entries = Entries(1500, "inside");
  test::WriteFileBytes(dir / "game.arc", test::BuildArc(entries));
  CountingConsole console;
  std::atomic<bool> finished = false;
  OperationResult result{};
  std::thread run([&] {
    result = ExportArchive(dir / "game.arc", dir / "out", console, RunSettings{});
    finished = true;
  });
  WaitForLines(console, 10, dir / "out/a", finished);
  bool tried = false;
  std::error_code moved;
  if (!finished) {
    tried = true;
    fs::rename(test::FsPath(dir / "out/a"), test::FsPath(dir / "moved"), moved);
  }
  run.join();
  EXPECT_TRUE(tried) << "the export ended before its tenth line";
  EXPECT_EQ(result, OperationResult::Done);
  if (tried) {
    EXPECT_TRUE(moved) << "a held level was moved";
  }
  EXPECT_EQ(test::ListFiles(dir / "out").size(), entries.size());
}
#endif

// Two archives with the same names and other bytes, exported into one
// folder at once: the run that holds the folder first writes it; the other
// stops before it writes anything, saying why. A run that reports success
// finds every file as it wrote it.
TEST(FolderRaceTest, TwoExportsIntoOneFolder) {
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test::TempDir dir;
    std::vector<test::ArcEntrySpec> entries[2] = {Entries(1500, "first"), Entries(1500, "second")};
    for (int k = 0; k < 2; ++k) test::WriteFileBytes(dir / Numbered("game", k), test::BuildArc(entries[k]));
    OperationResult results[2] = {};
    std::string errors[2];
    test::RecordingConsole consoles[2];
    std::vector<std::thread> runs;
    for (int k = 0; k < 2; ++k)
      runs.emplace_back([&, k] {
        try {
          results[k] = ExportArchive(dir / Numbered("game", k), dir / "out", consoles[k], RunSettings{});
        } catch (const Error& e) {
          errors[k] = e.what();
        }
      });
    for (std::thread& run : runs) run.join();
    int done = 0;
    for (int k = 0; k < 2; ++k) {
      if (!errors[k].empty()) {
        EXPECT_EQ(errors[k], "Another run of the program is writing into the folder \"" + dir / "out" +
                                 "\"; wait until it has finished, then try again");
        continue;
      }
      ASSERT_EQ(results[k], OperationResult::Done);
      ++done;
      // Run one after the other, the second keeps the first's files as edits.
      if (consoles[k].lines[consoles[k].lines.size() - 3].find("kept") != std::string::npos) continue;
      for (size_t i = 0; i < entries[k].size(); i += 50)
        EXPECT_EQ(test::ReadFileBytes(dir / ("out/a/" + Numbered("e", i) + ".txt")), entries[k][i].content) << i;
    }
    EXPECT_GE(done, 1);
  }
}

// A folder, where a writer's temporary file would go, is no run's file: the
// writer takes another name, and the folder stays.
TEST(FolderRaceTest, FolderOfTheTemporaryNameIsPassedBy) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "game.arc", test::BuildArc({{"e", test::ToBytes("TXT text")}}));
  fs::create_directories(dir / "out/e.txt.korvath-tmp/inside");
  test::RecordingConsole console;
  EXPECT_EQ(ExportArchive(dir / "game.arc", dir / "out", console, RunSettings{}), OperationResult::Done);
  EXPECT_EQ(test::ReadFileBytes(dir / "out/e.txt"), test::ToBytes("TXT text"));
  EXPECT_TRUE(fs::is_directory(test::FsPath(dir / "out/e.txt.korvath-tmp/inside")));
}

}  // namespace
}  // namespace korvath
