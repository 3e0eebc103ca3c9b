// The front end, run as the real program: banner, read-me, arguments, usage,
// error lines and exit codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "TestUtil.h"

namespace korvath {
namespace {

namespace fs = std::filesystem;
using test::kBanner;
using test::Lines;

const Lines kUsage = {"",
                      "Usage: [option] <File.arc> <OutputFolder>",
                      "Options: -e = Export Files",
                      "         -i = Import Files",
                      "         -h = This Help",
                      ""};

Lines Concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(CommandLine, ArgumentCases) {
#ifndef _WIN32
  // Without a display the run without arguments reports it instead of showing the dialog.
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
#endif
  const Lines missing = {"Error: Missing command-line argument!"};
  struct Case {
    std::vector<std::string> args;
    Lines afterBanner;
    int exitCode;
  } cases[] = {
      {{"-h", "a", "b"}, kUsage, 0},
      {{"-h"}, Concat({missing, kUsage}), 2},
      {{""}, Concat({missing, kUsage}), 2},  // an explicit empty argument is not "no argument"
      {{"-e", "a.arc", ""}, Concat({missing, kUsage}), 2},
      {{"-E", "a", "b"}, Concat({{"Error: Wrong command-line argument (-E)"}, kUsage}), 2},
      {{"--e", "a", "b"}, Concat({{"Error: Wrong command-line argument (--e)"}, kUsage}), 2},
      {{"-x", "a.arc", "out", "ignored"}, Concat({{"Error: Wrong command-line argument (-x)"}, kUsage}), 2},
      {{"--help"}, kUsage, 0},
      // "--help" and "--version" are answered only when they stand alone.
      {{"--help", "a", "b"}, Concat({{"Error: Wrong command-line argument (--help)"}, kUsage}), 2},
      {{"--version", "a"}, Concat({missing, kUsage}), 2},
#ifndef _WIN32
      // A Windows desktop always shows the dialog.
      {{},
       Concat({{"Error: The dialog needs a graphical display; give the arguments on the command line."},
               kUsage}),
       2},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    const test::RunResult r = test::Run(c.args);
    EXPECT_EQ(r.Lines(), Concat({kBanner, c.afterBanner}));
    EXPECT_EQ(r.exitCode, c.exitCode);
  }
}

TEST(CommandLine, EveryLineEndsInCrLf) {
  const test::RunResult r = test::Run({"-h", "a", "b"});
  EXPECT_EQ(r.out,
            "Korvath ARC Tool\r\nBy Tavinel\r\nhttps://tavinel.example\r\n\r\n\r\n"
            "Usage: [option] <File.arc> <OutputFolder>\r\nOptions: -e = Export Files\r\n"
            "         -i = Import Files\r\n         -h = This Help\r\n\r\n");
}

TEST(CommandLine, VersionIsOneLineWithoutBanner) {
  const test::RunResult r = test::Run({"--version"});
  EXPECT_EQ(r.out, std::string("Korvath ARC Tool ") + KORVATH_VERSION + "\r\n");
  EXPECT_EQ(r.exitCode, 0);
}

TEST(CommandLine, FailedOperationPrintsOneErrorLineAndExitsWithOne) {
  test::TempDir dir;
  const std::string missing = dir / "missing.arc";
  for (const char* option : {"-e", "-i"}) {
    const test::RunResult r = test::Run({option, missing, dir / "out"});
    EXPECT_EQ(r.Lines(),
              Concat({kBanner, {"ERROR: Cannot open file \"" + missing + "\". " + test::MissingFileReason()}}));
    EXPECT_EQ(r.exitCode, 1);
  }
  EXPECT_FALSE(fs::exists(dir / "out"));
}

// The program is copied into its own folder so that its read-me is looked for there.
class ReadmeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir / "bin");
    fs::copy_file(KORVATH_EXE, exe);
  }
  test::TempDir dir;
  const std::string exe = dir / "bin/korvath-arc" + test::kExeSuffix;
  const std::string readme = dir / "bin/Readme.txt";
};

TEST_F(ReadmeTest, WrittenBesideTheExecutableWhenMissing) {
  test::Run({"-h", "a", "b"}, exe);  // the working folder is not the program's
  EXPECT_EQ(test::ReadFileBytes(readme),
            test::ToBytes("Korvath ARC Tool\r\nBy Tavinel\r\nhttps://tavinel.example\r\n\r\n"
                          "Usage: [option] <File.arc> <OutputFolder>\r\nOptions: -e = Export Files\r\n"
                          "         -i = Import Files\r\n         -h = This Help\r\n"));
}

TEST_F(ReadmeTest, ExistingFileIsLeftAlone) {
  test::WriteFileText(readme, "");
  test::Run({"-h", "a", "b"}, exe);
  EXPECT_EQ(fs::file_size(readme), 0u);
}

TEST_F(ReadmeTest, UnwritableReadmeWarnsAndGoesOn) {
  fs::create_directory(readme);  // a folder in the way fails even for root
  const test::RunResult r = test::Run({"-h", "a", "b"}, exe);
  EXPECT_EQ(r.Lines(), Concat({kBanner, kUsage}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.err.find("Warning: Cannot create file \"" + readme + "\""), std::string::npos) << r.err;
}

}  // namespace
}  // namespace korvath
