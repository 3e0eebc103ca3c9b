// The front end, run as the real program: banner, read-me, arguments, usage,
// error lines and exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "TestUtil.h"
#include "app/FrontEnd.h"
#include "util/TempFiles.h"
#include "util/Text.h"

namespace korvath {
namespace {

namespace fs = std::filesystem;
using test::kBanner;
using test::Concat;
using test::Lines;

const Lines kUsage = {"",
                      "Usage: [option] <File.arc> <OutputFolder>",
                      "Options: -e = Export Files",
                      "         -i = Import Files",
                      "         -h = This Help",
                      ""};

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
      {{""}, Concat({missing, kUsage}), 2},  // an explicit empty argument is not "no argument"
      {{"-e", "a.arc", ""}, Concat({missing, kUsage}), 2},
      {{"-E", "a", "b"}, Concat({{"Error: Wrong command-line argument (-E)"}, kUsage}), 2},
      {{"--e", "a", "b"}, Concat({{"Error: Wrong command-line argument (--e)"}, kUsage}), 2},
      {{"-x", "a.arc", "out", "ignored"}, Concat({{"Error: Wrong command-line argument (-x)"}, kUsage}), 2},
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

// "--help" shows the usage block, then the forms that it leaves out.
TEST(CommandLine, HelpAddsTheOtherForms) {
  const test::RunResult r = test::Run({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  const Lines lines = r.Lines();
  ASSERT_GT(lines.size(), kBanner.size() + kUsage.size());
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(kBanner.size() + kUsage.size())),
            Concat({kBanner, kUsage}));
  for (const char* form : {"  -e <File.arc> <OutputFolder> <pattern>...", "  -l <File.arc>...", "  -t <File.arc>...",
                           "  <File.arc or folder>..."})
    EXPECT_NE(std::find(lines.begin(), lines.end(), form), lines.end()) << form;
}

// Slips that users make get a line about what they did: the other ways of
// asking for help, an archive path with spaces that the shell split, and
// arguments that are no pattern or no path.
TEST(CommandLine, SlipsGetTheirOwnMessage) {
  test::TempDir dir;
  const std::string arc = dir / "game.arc", out = dir / "out";
  const test::Bytes archive = test::BuildArc({{"a\\x", {'X', 'F', 'S', 0, 1}}, {"b\\y", {'X', 'F', 'S', 0, 2}}});
  fs::create_directory(test::FsPath(dir / "My Games"));
  for (const std::string& path : {arc, dir / "My Games/game.arc", dir / "My Games/big game.arc"})
    test::WriteFileBytes(path, archive);
  const Lines before = test::ListFiles(dir.path());

  const Lines help = test::Run({"--help"}).Lines();
  ASSERT_GT(help.size(), kBanner.size());
  const Lines helpText(help.begin() + static_cast<std::ptrdiff_t>(kBanner.size()), help.end());
  const auto exported = [&](const std::string& count, const Lines& entries) {
    return Concat({{"Exporting files from game.arc to out...", "", "File Count: " + count, ""},
                   entries,
                   {"Wrote " + std::to_string(entries.size()) + (entries.size() == 1 ? " file" : " files") +
                        " into " + out,
                    "Done.", ""}});
  };
  const Lines all = exported("2", {"Exporting 1|2 = a\\x", "Exporting 2|2 = b\\y"});
  const auto split = [&](const std::string& given, const std::string& existing) {
    return Lines{"ERROR: No such file or folder: \"" + given + "\"; \"" + existing +
                 "\" exists: put a path that holds spaces in double quotes"};
  };
  const Lines misplacedOverwrite =
      Concat({{"Error: --overwrite belongs to -e (-e <File.arc> <OutputFolder> --overwrite)"}, kUsage});
  const std::vector<std::string> everything = {"out/a/x.xfs", "out/b/y.xfs"};
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Lines afterBanner;
    int exitCode;
    std::vector<std::string> written;  // below the folder, besides the archives
  } cases[] = {
      {"-h alone", {"-h"}, helpText, 0, {}},
      {"-? alone", {"-?"}, helpText, 0, {}},
      {"/? alone", {"/?"}, helpText, 0, {}},
      {"an export of an archive split at its space",
       {"-e", dir / "My", test::Native("Games/game.arc"), out},
       split(dir / "My", dir / "My Games/game.arc"),
       1,
       {}},
      {"an import of an archive split at two spaces",
       {"-i", dir / "My", test::Native("Games/big"), "game.arc", out},
       split(dir / "My", dir / "My Games/big game.arc"),
       1,
       {}},
      {"an empty pattern", {"-e", arc, out, ""}, all, 0, everything},
      {"--overwrite before the archive", {"-e", "--overwrite", arc, out}, all, 0, everything},
      {"--overwrite after the folder", {"-e", arc, out, "--overwrite"}, all, 0, everything},
      {"--overwrite after a pattern",
       {"-e", arc, out, "a/*", "--overwrite"},
       exported("1 of 2", {"Exporting 1|1 = a\\x"}),
       0,
       {"out/a/x.xfs"}},
      {"--overwrite with -i", {"-i", arc, out, "--overwrite"}, misplacedOverwrite, 2, {}},
      {"--overwrite before -e", {"--overwrite", "-e", arc, out}, misplacedOverwrite, 2, {}},
      {"--overwrite with a dropped archive", {arc, "--overwrite"}, misplacedOverwrite, 2, {}},
      {"--png with -i", {"-i", arc, out, "--png"},
       Concat({{"Error: --png belongs to -e (-e <File.arc> <OutputFolder> --png)"}, kUsage}), 2, {}},
      {"--png among patterns", {"-e", arc, out, "a*", "--png"}, exported("1 of 2", {"Exporting 1|1 = a\\x"}), 0,
       {"out/a/x.xfs"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(test::FsPath(out));
    const test::RunResult r = test::Run(c.args);
    EXPECT_EQ(r.Lines(), Concat({kBanner, c.afterBanner}));
    EXPECT_EQ(r.exitCode, c.exitCode);
    std::vector<std::string> files = Concat({before, c.written});
    std::sort(files.begin(), files.end());
    EXPECT_EQ(test::ListFiles(dir.path()), files);
  }
}

// Standard output piped into a program that quits early (| head): the run
// ends at once with exit code 1, says nothing more, and leaves no temporary
// file and no new archive, also when it stops in the middle of the entries,
// with workers at work.
TEST(CommandLine, ClosedOutputEndsTheRunQuietly) {
  test::TempDir dir;
  const std::string arc = dir / "game.arc", work = dir / "work";
  // Lines enough to fill the pipe that nobody empties.
  std::vector<test::ArcEntrySpec> entries;
  for (int i = 0; i < 2000; ++i) {
    const std::string number = std::to_string(10000 + i);
    entries.push_back({"data\\a folder with a long name\\entry " + number + std::string(20, '_'),
                       {'X', 'F', 'S', 0, static_cast<uint8_t>(i)}});
  }
  test::WriteFileBytes(arc, test::BuildArc(entries));
  fs::create_directory(test::FsPath(work));
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string closeAfter;
  } cases[] = {
      {"closed before the first line", {"-l", arc}, ""},
      {"closed after the first line of a list", {"-l", arc}, "Korvath ARC Tool"},
      {"closed during an export", {"-e", arc, dir / "out"}, "File Count: "},
      {"closed during an import", {"-i", arc, work}, "File Count: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const test::RunResult r = test::RunClosingOutput(c.args, c.closeAfter);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fs::exists(test::FsPath(arc + ".NEW")));
    for (const std::string& file : test::ListFiles(dir.path()))
      EXPECT_FALSE(file.ends_with(platform::kTempSuffix)) << file;
  }
}

// Lines end as the platform's text does: LF, or CR LF on Windows.
TEST(CommandLine, EveryLineEndsInThePlatformsLineEnd) {
  const test::RunResult r = test::Run({"-h", "a", "b"});
  std::string expected;
  for (const char* line : {"Korvath ARC Tool", "By Tavinel", "https://tavinel.example", "", "",
                           "Usage: [option] <File.arc> <OutputFolder>", "Options: -e = Export Files",
                           "         -i = Import Files", "         -h = This Help", ""})
    expected.append(line).append(test::kLineEnd);
  EXPECT_EQ(r.out, expected);
}

// Control characters are shown escaped, so that a name cannot move the
// cursor, set the terminal's title or print a line of its own; every other
// character, separators and Unicode included, is shown as it is.
TEST(CommandLine, ControlCharactersInNamesAreShownEscaped) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"a\\b/c \xC3\xA9 \xE6\x97\xA5 ~", "a\\b/c \xC3\xA9 \xE6\x97\xA5 ~"},
      {"e\x1B]0;title\x07", "e\\x1B]0;title\\x07"},
      {"x\r\nDone.", "x\\x0D\\x0ADone."},
      {std::string("\0\x1F\x7F", 3), "\\x00\\x1F\\x7F"},
      {"c1 \xC2\x9B" "31m \xC2\x85 \xC2\xA0", "c1 \\u009B31m \\u0085 \xC2\xA0"},  // CSI and NEL; no-break space stays
      // Raw C1 bytes outside UTF-8 (an 8-bit terminal's CSI, alone or after
      // a cut-short sequence) are escaped; continuation bytes of whole
      // sequences and other stray bytes stay.
      {"raw \x9B" "31m \xE2\x9B \xE2\x82\xAC \xF0\x9F\x98\x80 \xFF\x85", "raw \\x9B31m \xE2\\x9B \xE2\x82\xAC \xF0\x9F\x98\x80 \xFF\\x85"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeControl(c.text), c.shown);

  test::TempDir dir;
  const std::string arc = dir / "game.arc";
  const std::string name = "a\x1B[8m\xC2\x9B\\x\r\nDone.";  // a control character in a folder is refused
  test::WriteFileBytes(arc, test::BuildArc({{name, test::ToBytes("XYZ")}}));
  const test::RunResult r = test::Run({"-e", arc, dir / "out"});
  EXPECT_EQ(r.exitCode, 1);
  const Lines lines = r.Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "Exporting 1|1 = a\\x1B[8m\\u009B\\x\\x0D\\x0ADone.");
  EXPECT_EQ(lines.back(), "ERROR: Invalid characters in path");
  for (const char c : r.out)
    EXPECT_TRUE(static_cast<uint8_t>(c) >= 0x20 || c == '\n' || c == '\r') << static_cast<int>(c);

#ifndef _WIN32
  // A stray file's name, of raw bytes, reaches standard error escaped.
  test::WriteFileBytes(arc, test::BuildArc({{"e", test::ToBytes("TXT")}}));
  std::filesystem::create_directory(dir / "in");
  test::WriteFileText(dir / "in/x\x9B" "31m.bin", "stray");
  const test::RunResult imported = test::Run({"-i", arc, dir / "in"});
  EXPECT_EQ(imported.exitCode, 0);
  EXPECT_EQ(imported.ErrorLines(), Lines{"Warning: \"" + dir / "in/x\\x9B31m.bin" +
                                         "\" was left out: no entry of the archive takes a file of this name"});
#endif
}

TEST(CommandLine, VersionIsOneLineWithoutBanner) {
  const test::RunResult r = test::Run({"--version"});
  EXPECT_EQ(r.out, std::string("Korvath ARC Tool ") + KORVATH_VERSION + test::kLineEnd);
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

// Paths given the wrong way: each mistake gets a line that names the argument
// and says what to write instead, and nothing is written.
TEST(CommandLine, MistakenPathsAreNamed) {
  test::TempDir dir;
  const std::string arc = dir / "game.arc", work = dir / "work";
  test::WriteFileBytes(arc, test::BuildArc({{"x", test::ToBytes("XFS data")}}));
  fs::create_directory(test::FsPath(work));
  const Lines missing = {"Error: Missing command-line argument!"};
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Lines afterBanner;
    int exitCode;
  } cases[] = {
      // On Windows "work dir\" arrives as work dir": the backslash keeps the quote.
      {"a folder that ends in a stray quote",
       {"-i", arc, "work dir\""},
       Concat({{"Error: The argument work dir\" ends in a double quote. On Windows a backslash right before a "
                "closing quote, as in \"work dir\\\", keeps the quote: leave that backslash out (\"work dir\") or "
                "double it (\"work dir\\\\\")"},
               kUsage}),
       2},
      // "C:\games\x\" out: the quote stays and the folder runs into the archive.
      {"a stray quote that swallowed the folder",
       {"-e", "C:\\games\\x\" out"},
       Concat({missing,
               {"Error: The argument C:\\games\\x\" out holds a double quote. On Windows a backslash right before a "
                "closing quote, as in \"C:\\games\\x\\\", keeps the quote and joins the next argument to it: leave "
                "that backslash out (\"C:\\games\\x\") or double it (\"C:\\games\\x\\\\\")"},
               kUsage}),
       2},
      {"archive and folder swapped",
       {"-e", work, arc},
       {"ERROR: The archive and the folder are the wrong way round: \"" + work + "\" is a folder and \"" + arc +
        "\" a file; write -e \"" + arc + "\" \"" + work + "\""},
       1},
      {"a folder for the archive",
       {"-i", work, dir / "other"},
       {"ERROR: \"" + work +
        "\" is a folder, not an ARC archive: give the archive first, then the folder (-i <File.arc> <OutputFolder>)"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::RunResult r = test::Run(c.args);
    EXPECT_EQ(r.Lines(), Concat({kBanner, c.afterBanner}));
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(test::ListFiles(dir.path()), std::vector<std::string>{"game.arc"});
  }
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

// Without the program's folder the banner is shown and no read-me is written,
// least of all into the working folder.
TEST_F(ReadmeTest, NotWrittenWithoutTheProgramsFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(test::FsPath(dir.path()));
  test::RecordingConsole console;
  PrintTitle(console, std::nullopt);
  fs::current_path(before);
  EXPECT_EQ(console.lines, kBanner);
  EXPECT_EQ(console.errors, Lines{});
  EXPECT_EQ(test::ListFiles(dir.path()), Lines{std::string("bin/korvath-arc") + test::kExeSuffix});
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
