// Picking entries by name patterns: the matching rules, and an export of the
// chosen entries with its count and progress lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "TestUtil.h"
#include "ops/EntryPatterns.h"

namespace korvath {
namespace {

using test::ArcEntrySpec;
using test::Bytes;
using test::Lines;

TEST(EntryPatterns, Matching) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"ui\\icon", "ui\\icon", true},
      {"ui/icon", "ui\\icon", true},  // "\" and "/" are one separator
      {"ui\\icon", "ui/icon", true},
      {"UI\\Icon", "ui\\iCON", true},  // letter case does not count
      {"ui\\icon", "ui\\icons", false},
      {"ui\\*", "ui\\tex\\icon", true},  // "*" runs across levels
      {"*icon", "ui\\tex\\icon", true},
      {"*", "", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b", "aXbYc", false},
      {"**x", "abx", true},
      {"?i/icon", "ui\\icon", true},
      {"ui?icon", "ui\\icon", false},            // "?" is no separator
      {"ui\\?", "ui\\\xC3\xA9", true},           // one character of two bytes
      {"ui\\??", "ui\\\xC3\xA9", false},
      {"*.DDS", "ui\\icon.dds", true},
      {"", "a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

class PickedExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFileBytes(arc, test::BuildArc({{"ui\\msg", test::GmdOf({"Hello"})},
                                              {"tex\\icon", test::MakeTex({19, 8, 8, test::BlockLevels(8, 8, 8, 1)})},
                                              {"tex\\Map", kXfs},
                                              {"data\\x", kXfs},
                                              {"top", {0x89, 'P', 'N', 'G', 13, 10}}}));
  }
  // The lines after the banner, without the closing line that names what was
  // written, which is not what these tests are about.
  static Lines Body(const test::RunResult& r) {
    Lines lines = r.Lines();
    const size_t banner = std::min(lines.size(), test::kBanner.size());
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(banner));
    std::erase_if(lines, [](const std::string& line) { return line.starts_with("Wrote "); });
    return lines;
  }

  const Bytes kXfs = {'X', 'F', 'S', 0, 1, 2, 3, 4, 5};
  test::TempDir dir;
  const std::string arc = dir / "game.arc";
  const std::string out = dir / "out";
};

// A name matches as stored or with its file's suffix; the lines count the
// chosen entries, and a pattern that matches nothing is named.
TEST_F(PickedExportTest, OnlyMatchingEntriesAreExported) {
  const test::RunResult r = test::Run({"-e", arc, out, "TEX/*", "*.TXT", "nothing*"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Body(r), (Lines{"Exporting files from game.arc to out...", "", "File Count: 3 of 5", "",
                            "Exporting 1|3 = ui\\msg", "Exporting 2|3 = tex\\icon", "Exporting 3|3 = tex\\Map",
                            "Done.", ""}));
  EXPECT_EQ(test::ListFiles(out), (std::vector<std::string>{"tex/Map.xfs", "tex/icon.dds", "ui/msg.txt"}));
  EXPECT_NE(r.err.find("Warning: No entry matches the pattern \"nothing*\""), std::string::npos) << r.err;
}

// No entry matches: nothing is written and the run fails.
TEST_F(PickedExportTest, NoMatchFailsBeforeWriting) {
  const test::RunResult r = test::Run({"-e", arc, out, "*.png", "x"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Body(r), (Lines{"Exporting files from game.arc to out...", "", "File Count: 0 of 5", "",
                            "ERROR: No entry of \"" + arc + "\" matches \"*.png\" or \"x\"; -l <File.arc> lists "
                            "the entries"}));
  EXPECT_FALSE(std::filesystem::exists(test::FsPath(out)));
}

}  // namespace
}  // namespace korvath
