// The program as a process, started and watched from outside: stopped part-way
// by a signal, and the memory it takes for a text file of a flood of line ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestUtil.h"
#include "app/StopCleanup.h"
#include "ops/Operations.h"
#include "util/Error.h"
#include "util/TempFiles.h"

namespace korvath {
namespace {

namespace fs = std::filesystem;
using test::ArcEntrySpec;
using test::Bytes;

// How the program is started: where its standard output goes (a file, or
// this descriptor, else nowhere), and a limit on the size of the files it writes.
struct StartOptions {
  std::string outputFile;
  int outputFd = -1;
  rlim_t fileSizeLimit = RLIM_INFINITY;
};

// Starts the program; does not wait for it. It dumps no core when a signal
// ends it.
pid_t Start(const std::vector<std::string>& args, const StartOptions& options = {}) {
  const std::string exe = KORVATH_EXE;
  std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    int output = options.outputFd >= 0 ? options.outputFd : null;
    if (!options.outputFile.empty()) output = ::open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null, 0);
    ::dup2(output, 1);
    ::dup2(null, 2);
    const struct rlimit noCore = {0, 0}, fileSize = {options.fileSizeLimit, options.fileSizeLimit};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::setrlimit(RLIMIT_FSIZE, &fileSize);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

// Waits for the program; its wait status, and its peak resident memory.
int Wait(pid_t pid, long* peakKiB = nullptr) {
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  if (peakKiB != nullptr) *peakKiB = usage.ru_maxrss;
  return status;
}

// The temporary files below a folder.
std::vector<std::string> TempFiles(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.ends_with(platform::kTempSuffix)) found.push_back(it->path().string());
  }
  return found;
}

// Polls until a temporary file shows below the folder or the program ends.
bool WaitForTempFile(pid_t pid, const std::string& folder) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!TempFiles(folder).empty()) return true;
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)
      return false;  // ended, still to be waited for
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// Content that takes the deflate at the highest level a while: words from a
// small vocabulary in a pseudo-random order, led by three letters for the kind.
Bytes SlowToDeflate(const std::string& kind, size_t size, uint32_t seed) {
  static const char* const words[] = {"alpha ", "bravo ", "charlie ", "delta ", "echo ", "fox ", "golf ", "hotel "};
  Bytes b(kind.begin(), kind.end());
  uint32_t x = seed * 2654435761u + 1;
  while (b.size() < size) {
    x = x * 1664525u + 1013904223u;
    const char* w = words[x >> 29];
    b.insert(b.end(), w, w + std::strlen(w));
  }
  b.resize(size);
  return b;
}

std::string TextOf(const std::string& path) {
  const Bytes bytes = test::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// prefix followed by the number.
std::string Numbered(const std::string& prefix, size_t number) {
  std::string text = prefix;
  text += std::to_string(number);
  return text;
}

class StopTest : public ::testing::TestWithParam<int> {};

// The import writes the rebuild into a temporary file beside the archive for
// the whole run; a stop removes it and leaves the earlier rebuild as it was.
TEST_P(StopTest, ImportLeavesNoTemporaryFileAndTheEarlierRebuild) {
  const int signal = GetParam();
  test::TempDir dir;
  const std::string arc = dir / "game.arc", rebuilt = arc + ".NEW", out = dir / "out";
  std::vector<ArcEntrySpec> entries;
  for (uint32_t i = 0; i < 8; ++i) entries.push_back({Numbered("e", i), SlowToDeflate("TXT", 2 << 20, i)});
  test::WriteFileBytes(arc, test::BuildArc(entries));
  fs::create_directory(out);
  // Every file edited, so that every entry is deflated anew and the run takes a while.
  for (size_t i = 0; i < entries.size(); ++i) {
    Bytes edited = entries[i].content;
    edited.back() ^= 1;
    test::WriteFileBytes(out + Numbered("/e", i) + ".txt", edited);
  }
  test::WriteFileText(rebuilt, "an earlier rebuild");

  const pid_t pid = Start({"-i", arc, out});
  ASSERT_GT(pid, 0);
  const bool seen = WaitForTempFile(pid, dir.path());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // part-way through
  ::kill(pid, signal);
  const int status = Wait(pid);
  ASSERT_TRUE(seen) << "the import ended before it could be stopped";
  ASSERT_TRUE(WIFSIGNALED(status)) << "the import ended before it was stopped";
  EXPECT_EQ(WTERMSIG(status), signal);
  EXPECT_EQ(TempFiles(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(test::ReadFileBytes(rebuilt), test::ToBytes("an earlier rebuild"));
  std::vector<std::string> expected = {"game.arc", "game.arc.NEW"};
  for (size_t i = 0; i < entries.size(); ++i) expected.push_back(Numbered("out/e", i) + ".txt");
  EXPECT_EQ(test::ListFiles(dir.path()), expected);
}

// The export is stopped while it writes one of its files: that file's
// temporary file is removed; the files of an earlier export are each either
// still the earlier file or already the whole new one.
TEST_P(StopTest, ExportLeavesNoTemporaryFileAndEveryFileWhole) {
  const int signal = GetParam();
  test::TempDir dir;
  const std::string arc = dir / "game.arc", out = dir / "out";
  std::vector<ArcEntrySpec> entries;
  for (uint32_t i = 0; i < 8; ++i) {
    Bytes content(16 << 20, static_cast<uint8_t>('a' + i));
    content[0] = 'B', content[1] = 'I', content[2] = 'N';
    entries.push_back({Numbered("d\\e", i), content});
  }
  test::WriteFileBytes(arc, test::BuildArc(entries));
  fs::create_directories(out + "/d");
  for (size_t i = 0; i < entries.size(); ++i) test::WriteFileText(out + Numbered("/d/e", i) + ".bin", "earlier");
  test::WriteFileText(out + "/other.txt", "not in the archive");

  const pid_t pid = Start({"-e", arc, out, "--overwrite"});
  ASSERT_GT(pid, 0);
  const bool seen = WaitForTempFile(pid, out);
  ::kill(pid, signal);
  const int status = Wait(pid);
  ASSERT_TRUE(seen) << "no file was being written while the export ran";
  ASSERT_TRUE(WIFSIGNALED(status)) << "the export ended before it was stopped";
  EXPECT_EQ(WTERMSIG(status), signal);
  EXPECT_EQ(TempFiles(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(test::ReadFileBytes(out + "/other.txt"), test::ToBytes("not in the archive"));
  for (size_t i = 0; i < entries.size(); ++i) {
    const Bytes file = test::ReadFileBytes(out + Numbered("/d/e", i) + ".bin");
    if (file != entries[i].content) {
      EXPECT_EQ(file, test::ToBytes("earlier")) << "file " << i << " is neither the earlier nor the new one";
    }
  }
}

// The files a process has open.
size_t OpenFiles(pid_t pid) {
  std::error_code ec;
  const fs::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", ec);
  return ec ? 0 : static_cast<size_t>(std::distance(fds, fs::directory_iterator()));
}

// With many workers, many files are written ahead at once: the run keeps
// fewer than 256 files open, and a stop removes every temporary file of the
// run, whatever the number of workers (the export runs in a child process of
// the test, as the program would on a machine with that many cores).
TEST(StopManyWorkersTest, EveryTemporaryFileIsRemoved) {
  test::TempDir dir;
  const std::string arc = dir / "game.arc";
  std::vector<ArcEntrySpec> entries;
  for (uint32_t i = 0; i < 6000; ++i) entries.push_back({Numbered("d\\e", i), SlowToDeflate("BIN", 16 << 10, i)});
  test::WriteFileBytes(arc, test::BuildArc(entries));
  for (const unsigned workers : {32u, 64u}) {
    SCOPED_TRACE(workers);
    const std::string out = dir / Numbered("out", workers);
    const pid_t pid = ::fork();
    if (pid == 0) {
      InstallStopCleanup();
      test::RecordingConsole console;
      try {
        ExportArchive(arc, out, console, {.workers = workers});
      } catch (...) {
      }
      ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    const bool seen = WaitForTempFile(pid, out);
    size_t mostOpen = 0;
    for (int k = 0; k < 40; ++k) {
      mostOpen = std::max(mostOpen, OpenFiles(pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGINT);
    const int status = Wait(pid);
    ASSERT_TRUE(seen) << "no file was being written while the export ran";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the export ended before it was stopped";
    EXPECT_LT(mostOpen, 256u);
    EXPECT_EQ(TempFiles(dir.path()), std::vector<std::string>{});
  }
}

// Writers that cannot make their file and writers dropped unfinished give
// back their place in the list that a stop clears: after more of them than
// the list has places, a stop still removes the file of a writer that is open.
TEST(StopListTest, FailedAndDroppedWritersLeaveRoomForOthers) {
  test::TempDir dir;
  const pid_t pid = ::fork();
  if (pid == 0) {
    InstallStopCleanup();
    for (int i = 0; i < 1500; ++i) {
      try {
        platform::FileWriter(dir / "missing/file.bin").Commit();
      } catch (const Error&) {
      }
      platform::FileWriter dropped(dir / "dropped.bin");
    }
    platform::FileWriter open(dir / "open.bin");
    ::kill(::getpid(), SIGTERM);  // to the process: its stop thread takes it
    for (;;) ::pause();
  }
  ASSERT_GT(pid, 0);
  const int status = Wait(pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(test::ListFiles(dir.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, StopTest, ::testing::Values(SIGINT, SIGTERM, SIGQUIT),
                         [](const auto& p) { return std::string(sigabbrev_np(p.param)); });

// An export of large entries, and the same archive's import with every file
// edited: long enough to be cut off part-way.
struct LongRun {
  std::string arc, out;
  std::vector<ArcEntrySpec> entries;
};
LongRun MakeLongRun(const test::TempDir& dir, size_t entrySize = 2 << 20) {
  LongRun run{dir / "game.arc", dir / "out", {}};
  for (uint32_t i = 0; i < 8; ++i) run.entries.push_back({Numbered("e", i), SlowToDeflate("TXT", entrySize, i)});
  test::WriteFileBytes(run.arc, test::BuildArc(run.entries));
  return run;
}

// The archive changed by another program while the import reads it: cut
// short, or a stream rewritten in place with its size kept. The run ends
// with an error line that names the archive and exit code 1, and leaves no
// temporary file and no rebuilt archive.
TEST(StopByFailureTest, ArchiveChangedDuringTheRunEndsWithAnError) {
  const auto cutShort = [](const std::string& arc) { fs::resize_file(arc, 100); };
  const auto rewritten = [](const std::string& arc) {
    std::fstream file(arc, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(fs::file_size(arc) - 1000));
    file.write(std::string(1000, 'x').data(), 1000);
  };
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> changes = {
      {"cut short", cutShort}, {"rewritten in place", rewritten}};
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    test::TempDir dir;
    const LongRun run = MakeLongRun(dir);
    fs::create_directory(run.out);
    for (size_t i = 0; i < run.entries.size(); ++i) {  // every entry deflated anew: the run takes a while
      Bytes edited = run.entries[i].content;
      edited.back() ^= 1;
      test::WriteFileBytes(run.out + Numbered("/e", i) + ".txt", edited);
    }
    const std::string output = dir / "output.txt";
    const pid_t pid = Start({"-i", run.arc, run.out}, {.outputFile = output});
    const bool seen = WaitForTempFile(pid, dir.path());
    change(run.arc);
    const int status = Wait(pid);
    ASSERT_TRUE(seen) << "the import ended before the archive could be changed";
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // Bytes read after the change are gone, or were read before it: the
    // read fails, or the end of the run sees the change.
    const std::string text = TextOf(output);
    const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
    EXPECT_TRUE(last == "ERROR: The file \"" + run.arc +
                            "\" became shorter while it was read; run again once no other program writes it\n" ||
                last == "ERROR: The archive \"" + run.arc +
                            "\" was changed by another program while it was read; run again once nothing else "
                            "writes it\n")
        << text;
    EXPECT_EQ(TempFiles(dir.path()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(run.arc + ".NEW"));
  }
}

// Standard output closed by its reader part-way (the output piped into a
// program that has quit): the run ends at once with exit code 1, not by the
// signal, and leaves no temporary file. So does a write past the limit on
// the size of a file, with an error line that says so.
TEST(StopByFailureTest, ClosedOutputAndFileSizeLimitEndTheRunCleanly) {
  test::TempDir dir;
  const LongRun run = MakeLongRun(dir);
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);  // the program holds no reading end
  const pid_t pid = Start({"-e", run.arc, run.out}, {.outputFd = pipeFds[1]});
  ::close(pipeFds[1]);
  char first[64];
  ASSERT_GT(::read(pipeFds[0], first, sizeof first), 0);  // the banner: the program runs
  ::close(pipeFds[0]);
  int status = Wait(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
  EXPECT_EQ(TempFiles(dir.path()), std::vector<std::string>{});

  const std::string output = dir / "output.txt";
  fs::remove_all(run.out);
  status = Wait(Start({"-e", run.arc, run.out}, {.outputFile = output, .fileSizeLimit = 1 << 20}));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
  const std::string text = TextOf(output);
  EXPECT_NE(text.find("ERROR: Cannot create file \"" + run.out + "/e0.txt\". File too large"), std::string::npos)
      << text;
  EXPECT_EQ(TempFiles(dir.path()), std::vector<std::string>{});
}

// Two runs started together, many times: two imports of one archive from two
// folders, which both write its .NEW (the first to start holds it to the
// end, so it always succeeds), and two exports of one archive into one
// folder. A run that reports success has left its whole output; one that
// cannot go on because the other holds its output (the .NEW, or the folder)
// says so in its last line;
// no run removes, renames or spoils the other's file, and no temporary file
// stays.
TEST(ConcurrentRunsTest, EachRunsOutcomeMatchesWhatItLeft) {
  test::TempDir dir;
  const LongRun run = MakeLongRun(dir, 256 << 10);
  const std::string rebuilt = run.arc + ".NEW";
  const std::string held = "\". " + std::string(platform::kHeldByAnotherRunText);
  std::vector<Bytes> edits[2];
  for (int k = 0; k < 2; ++k) {
    const std::string folder = dir / Numbered("in", static_cast<size_t>(k));
    fs::create_directory(folder);
    for (size_t i = 0; i < run.entries.size(); ++i) {
      edits[k].push_back(run.entries[i].content);
      edits[k].back()[100] = static_cast<uint8_t>('0' + k);
      test::WriteFileBytes(folder + Numbered("/e", i) + ".txt", edits[k].back());
    }
  }
  const auto lastLine = [](const std::string& file) {
    std::string text = TextOf(file);
    text.pop_back();
    return text.substr(text.rfind('\n') + 1);
  };
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove(rebuilt);
    pid_t pids[2];
    for (int k = 0; k < 2; ++k)
      pids[k] = Start({"-i", run.arc, dir / Numbered("in", static_cast<size_t>(k))},
                      {.outputFile = dir / Numbered("import", static_cast<size_t>(k))});
    bool done[2];
    for (int k = 0; k < 2; ++k) {
      const int status = Wait(pids[k]);
      ASSERT_TRUE(WIFEXITED(status)) << status;
      done[k] = WEXITSTATUS(status) == 0;
      if (!done[k]) {
        EXPECT_EQ(lastLine(dir / Numbered("import", static_cast<size_t>(k))),
                  "ERROR: Cannot create file \"" + rebuilt + held);
      }
    }
    ASSERT_TRUE(done[0] || done[1]);
    std::vector<Bytes> contents;
    for (const auto& record : test::ParseArc(test::ReadFileBytes(rebuilt))) contents.push_back(record.content);
    EXPECT_TRUE((done[0] && contents == edits[0]) || (done[1] && contents == edits[1]))
        << "the rebuilt archive is no successful run's";
    EXPECT_EQ(TempFiles(dir.path()), std::vector<std::string>{});

    fs::remove_all(run.out);
    for (int k = 0; k < 2; ++k)
      pids[k] = Start({"-e", run.arc, run.out}, {.outputFile = dir / Numbered("export", static_cast<size_t>(k))});
    for (int k = 0; k < 2; ++k) {
      const int status = Wait(pids[k]);
      ASSERT_TRUE(WIFEXITED(status)) << status;
      done[k] = WEXITSTATUS(status) == 0;
      if (!done[k]) {
        EXPECT_EQ(lastLine(dir / Numbered("export", static_cast<size_t>(k))),
                  "ERROR: Another run of the program is writing into the folder \"" + run.out +
                      "\"; wait until it has finished, then try again");
      }
    }
    // The export that holds the folder first goes through; the other stops
    // before it writes a file.
    ASSERT_TRUE(done[0] || done[1]);
    for (size_t i = 0; i < run.entries.size(); ++i) {
      const std::string file = run.out + Numbered("/e", i) + ".txt";
      EXPECT_EQ(test::ReadFileBytes(file), run.entries[i].content) << i;
    }
    EXPECT_EQ(TempFiles(dir.path()), std::vector<std::string>{});
  }
}

// A message file of four strings, and as its text a file of those four lines
// followed by 100 million line ends: the import keeps the lines it needs, so
// its peak memory stays near the file's size instead of one string per line.
TEST(TextFloodTest, ImportTakesMemoryInProportionToTheFile) {
  Bytes gmd = {'G', 'M', 'D', 0};
  gmd.resize(20, 0);
  for (uint32_t field : {0u, 4u, 0u, 8u, 0u}) test::Put32(gmd, field);  // labels, strings, label block, string block, name
  gmd.insert(gmd.end(), {0, 'a', 0, 'b', 0, 'c', 0, 'd', 0});            // empty name, then the strings
  test::TempDir dir;
  const std::string arc = dir / "game.arc", out = dir / "out", text = out + "/m.txt";
  test::WriteFileBytes(arc, test::BuildArc({{"m", gmd}}));
  fs::create_directory(out);
  const size_t floodSize = 100'000'000;
  {
    std::ofstream file(text, std::ios::binary);
    file << "\xEF\xBB\xBFone\r\ntwo\r\nthree\r\nfour\r\n";
    const std::string lineEnds(1 << 20, '\n');
    for (size_t written = 0; written < floodSize; written += lineEnds.size()) file << lineEnds;
  }

  long peakKiB = 0;
  const int status = Wait(Start({"-i", arc, out}), &peakKiB);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  const Bytes strings = {'o', 'n', 'e', 0, 't', 'w', 'o', 0, 't', 'h', 'r', 'e', 'e', 0, 'f', 'o', 'u', 'r', 0};
  const Bytes content = test::ParseArc(test::ReadFileBytes(arc + ".NEW"))[0].content;
  EXPECT_EQ(Bytes(content.end() - static_cast<ptrdiff_t>(strings.size()), content.end()), strings);
  const long fileKiB = static_cast<long>(fs::file_size(text) / 1024);
  EXPECT_LT(peakKiB, fileKiB * 3 / 2) << "peak " << peakKiB << " KiB for a file of " << fileKiB << " KiB";
}

}  // namespace
}  // namespace korvath
