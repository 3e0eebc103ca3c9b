// The program as a process, started and watched from outside: stopped part-way
// by a signal, and the memory it takes for a text file of a flood of line ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TestUtil.h"

namespace korvath {
namespace {

namespace fs = std::filesystem;
using test::ArcEntrySpec;
using test::Bytes;

// Starts the program with its output thrown away; does not wait for it.
pid_t Start(const std::vector<std::string>& args) {
  const std::string exe = KORVATH_EXE;
  std::vector<char*> argv = {const_cast<char*>(exe.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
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

  const pid_t pid = Start({"-e", arc, out});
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

INSTANTIATE_TEST_SUITE_P(Signals, StopTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& p) { return std::string(p.param == SIGINT ? "SIGINT" : "SIGTERM"); });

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
