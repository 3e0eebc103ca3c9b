// Listing and testing an archive: every entry shown or checked against its
// record, the exit codes, and nothing written.
#include <gtest/gtest.h>

#include <functional>

#include "TestUtil.h"
#include "ops/Operations.h"

namespace korvath {
namespace {

using test::ArcEntrySpec;
using test::Bytes;
using test::Lines;
using test::WithBanner;

// Records start after the 8-byte header, 80 bytes each.
constexpr size_t RecordField(size_t i, size_t field) { return 8 + 80 * i + field; }
constexpr size_t kZSize = 68, kField72 = 72, kOffset = 76;

const Bytes kXfs = {'X', 'F', 'S', 0, 1, 2, 3, 4, 5};

// A message file, a texture and plain bytes: three suffixes.
std::vector<ArcEntrySpec> Entries() {
  return {{"ui\\msg", test::GmdOf({"Hello"})},
          {"tex\\icon", test::MakeTex({19, 8, 8, test::BlockLevels(8, 8, 8, 1)})},
          {"data\\x", kXfs}};
}

class ListAndTestTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  const std::string arc = dir / "game.arc";
};

TEST_F(ListAndTestTest, ListShowsEveryEntryWithItsFileNameAndSizes) {
  const Bytes file = test::BuildArc(Entries());
  test::WriteFileBytes(arc, file);
  const auto records = test::ParseArc(file);
  const auto pad = [](size_t n) {
    const std::string s = std::to_string(n);
    return std::string(10 - s.size(), ' ') + s;
  };
  Lines rows = {"#      Stored     Content  Name"};
  const char* names[] = {"ui\\msg.txt  1 message", "tex\\icon.dds  DXT1 8x8 1 level", "data\\x.xfs"};
  size_t stored = 0, content = 0;
  for (size_t i = 0; i < 3; ++i) {
    rows.push_back(std::to_string(i + 1) + "  " + pad(static_cast<size_t>(records[i].zsize)) + "  " +
                   pad(records[i].content.size()) + "  " + names[i]);
    stored += static_cast<size_t>(records[i].zsize);
    content += records[i].content.size();
  }
  Lines expected = {"Listing files in game.arc...", "", "File Count: 3", ""};
  expected.insert(expected.end(), rows.begin(), rows.end());
  expected.insert(expected.end(), {"Total: 3 entries, " + std::to_string(stored) + " bytes stored, " +
                                       std::to_string(content) + " bytes of content",
                                   "Done.", ""});
  for (const unsigned workers : {1u, 3u}) {
    test::RecordingConsole console;
    EXPECT_EQ(ListArchive(arc, console, {.workers = workers}), OperationResult::Done);
    EXPECT_EQ(console.lines, expected);
  }
}

// What each entry holds follows its name: a texture's format, size and
// levels, a message file's count of messages, a sound's channels and rate;
// nothing for other content, or when the header cannot be read. The same
// when a worker holds the entry whole and when it is taken in pieces in its
// turn; a damaged entry keeps its mark after it.
TEST_F(ListAndTestTest, ListSaysWhatEachEntryHolds) {
  const Bytes dxt1 = test::MakeTex({19, 64, 32, test::BlockLevels(8, 64, 32, 7)});
  const Bytes gmd = test::GmdOf({"a"});
  // A LIST chunk whose data look like a "fmt " chunk, and whose size, with its
  // pad byte, runs past 32 bits and past the end: no "fmt " chunk is read.
  Bytes hugeChunk = test::MakeWave({test::RiffChunk("LIST", test::RiffChunk("fmt ", test::WaveFormat(2, 8000)))});
  test::Set32(hugeChunk, 16, 0xFFFFFFFF);  // the LIST chunk's size
  const struct {
    const char* name;
    Bytes content;
    std::string shown;  // after the content size
  } cases[] = {
      {"tex\\dxt1", dxt1, "tex\\dxt1.dds  DXT1 64x32 7 levels"},
      {"tex\\rgba", test::MakeTex({7, 4, 2, test::RgbaLevels(4, 2, 1)}), "tex\\rgba.dds  RGBA8 4x2 1 level"},
      {"tex\\bc7", test::MakeTex({48, 8, 8, test::BlockLevels(16, 8, 8, 2)}), "tex\\bc7.dds  BC7 8x8 2 levels"},
      {"tex\\unknown", test::MakeTex({99, 8, 8, test::BlockLevels(16, 8, 8, 1)}),
       "tex\\unknown.dds  format 99 8x8 1 level"},
      {"tex\\cut", Bytes(dxt1.begin(), dxt1.begin() + 15), "tex\\cut.dds"},
      {"msg\\three", test::GmdOf({"a", "b", "c"}), "msg\\three.txt  3 messages"},
      {"msg\\one", gmd, "msg\\one.txt  1 message"},
      {"msg\\cut", Bytes(gmd.begin(), gmd.begin() + 27), "msg\\cut.txt"},
      {"snd\\stereo",
       test::MakeWave(
           {test::RiffChunk("fmt ", test::WaveFormat(2, 44100)), test::RiffChunk("data", test::Pattern(8, 1))}),
       "snd\\stereo.wav  2 channels 44100 Hz"},
      // The chunk before "fmt " has odd data and a pad byte.
      {"snd\\mono",
       test::MakeWave({test::RiffChunk("LIST", test::Pattern(5, 2)), test::RiffChunk("fmt ", test::WaveFormat(1, 22050)),
                       test::RiffChunk("data", test::Pattern(8, 3))}),
       "snd\\mono.wav  1 channel 22050 Hz"},
      {"snd\\nofmt", test::MakeWave({test::RiffChunk("data", test::Pattern(8, 3))}), "snd\\nofmt.wav"},
      {"snd\\huge", hugeChunk, "snd\\huge.wav"},
      {"data\\x", kXfs, "data\\x.xfs"},
      {"tex\\damaged", dxt1, "tex\\damaged.dds  DXT1 64x32 7 levels  (damaged)"},  // last: its checksum is broken
  };
  std::vector<ArcEntrySpec> entries;
  for (const auto& c : cases) entries.push_back({c.name, c.content});
  Bytes file = test::BuildArc(entries);
  file.back() ^= 0xFF;
  test::WriteFileBytes(arc, file);
  for (const RunSettings settings : {RunSettings{.workers = 2}, RunSettings{.workers = 2, .wholeEntryLimit = 1}}) {
    SCOPED_TRACE(settings.wholeEntryLimit);
    test::RecordingConsole console;
    EXPECT_EQ(ListArchive(arc, console, settings), OperationResult::Done);
    ASSERT_EQ(console.lines.size(), std::size(cases) + 8);
    for (size_t i = 0; i < std::size(cases); ++i) {
      const std::string size = std::to_string(cases[i].content.size());
      const std::string end = std::string(10 - size.size(), ' ') + size + "  " + cases[i].shown;
      EXPECT_TRUE(console.lines[5 + i].ends_with(end)) << console.lines[5 + i] << "\n" << end;
    }
  }
}

// Each kind of damage, on the middle entry of three: the test names it and
// fails, the list marks it and still succeeds, and neither writes a file.
TEST_F(ListAndTestTest, TestNamesEachDamagedEntry) {
  const std::vector<ArcEntrySpec> entries = Entries();
  const Bytes sound = test::BuildArc(entries);
  const uint32_t zsize = test::Get32(sound, RecordField(1, kZSize));
  const uint32_t offset = test::Get32(sound, RecordField(1, kOffset));
  const std::string size = std::to_string(entries[1].content.size());
  const struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    std::string problem;
  } cases[] = {
      {"checksum", [&](Bytes& b) { b[offset + zsize - 1] ^= 0xFF; },
       "the stream is damaged after " + size + " bytes of content (data error)"},
      {"cut short", [&](Bytes& b) { test::Set32(b, RecordField(1, kZSize), zsize - 4); },
       "the stream is cut short after " + size + " bytes of content"},
      {"longer record", [&](Bytes& b) { test::Set32(b, RecordField(1, kZSize), zsize + 2); },
       "the stream ends after " + std::to_string(zsize) + " of the " + std::to_string(zsize + 2) +
           " stored bytes its record gives it"},
      {"size field", [&](Bytes& b) { test::Set32(b, RecordField(1, kField72), 0x40000000 | 7); },
       "the content is " + size + " bytes, its record says 7"},
      {"no length", [&](Bytes& b) { test::Set32(b, RecordField(1, kZSize), 0); },
       "its record gives its stream a length of 0"},
      {"outside", [&](Bytes& b) { test::Set32(b, RecordField(1, kOffset), static_cast<uint32_t>(b.size())); },
       "its stored stream (" + std::to_string(zsize) + " bytes at offset " + std::to_string(sound.size()) +
           ") lies outside the file of " + std::to_string(sound.size()) + " bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = sound;
    c.damage(file);
    test::WriteFileBytes(arc, file);
    test::RecordingConsole tested;
    EXPECT_EQ(TestArchive(arc, tested), OperationResult::Damaged);
    EXPECT_EQ(tested.lines, (Lines{"Testing files in game.arc...", "", "File Count: 3", "",
                                   "Damaged 2|3 = tex\\icon: " + c.problem, "Tested 3 entries: 1 damaged", "Done.",
                                   ""}));
    test::RecordingConsole listed;
    EXPECT_EQ(ListArchive(arc, listed), OperationResult::Done);
    ASSERT_EQ(listed.lines.size(), 11u);
    EXPECT_TRUE(listed.lines[6].ends_with("  (damaged)")) << listed.lines[6];
    EXPECT_TRUE(listed.lines[8].ends_with(", 1 damaged")) << listed.lines[8];
  }
  EXPECT_EQ(test::ListFiles(dir.path()), std::vector<std::string>{"game.arc"});
}

// A +72 field whose low 29 bits are 0 tells no size; flags above them do not count.
TEST_F(ListAndTestTest, FieldWithoutSizeIsNotChecked) {
  std::vector<ArcEntrySpec> entries = Entries();
  entries[0].field72 = 0x40000000;
  entries[2].field72 = 0xE0000000 | static_cast<uint32_t>(kXfs.size());
  test::WriteFileBytes(arc, test::BuildArc(entries));
  test::RecordingConsole console;
  EXPECT_EQ(TestArchive(arc, console), OperationResult::Done);
  EXPECT_EQ(console.lines.at(4), "Tested 3 entries: all sound");
}

// An entry too large for a worker is inflated in its turn, in pieces, with
// the same checks.
TEST_F(ListAndTestTest, LargeEntryIsCheckedInPieces) {
  std::vector<ArcEntrySpec> entries = Entries();
  entries[1].content = Bytes((size_t{65} << 20) + 3, 0x5A);
  Bytes file = test::BuildArc(entries);
  test::Set32(file, RecordField(1, kZSize), test::Get32(file, RecordField(1, kZSize)) - 4);
  test::WriteFileBytes(arc, file);
  test::RecordingConsole tested;
  EXPECT_EQ(TestArchive(arc, tested, {.workers = 2}), OperationResult::Damaged);
  EXPECT_EQ(tested.lines.at(4), "Damaged 2|3 = tex\\icon: the stream is cut short after " +
                                    std::to_string(entries[1].content.size()) + " bytes of content");
  test::RecordingConsole listed;
  EXPECT_EQ(ListArchive(arc, listed, {.workers = 2}), OperationResult::Done);
  EXPECT_TRUE(listed.lines.at(6).ends_with(std::to_string(entries[1].content.size()) + "  tex\\icon.zzz  (damaged)"))
      << listed.lines.at(6);
}

// Through the program: several archives in one run, and the exit codes.
TEST_F(ListAndTestTest, ExitCodesOfTheProgram) {
  const std::string damaged = dir / "damaged.arc";
  Bytes file = test::BuildArc(Entries());
  test::WriteFileBytes(arc, file);
  file[file.size() - 1] ^= 0xFF;  // the last entry's checksum
  test::WriteFileBytes(damaged, file);

  const test::RunResult sound = test::Run({"-t", arc});
  EXPECT_EQ(sound.exitCode, 0);
  EXPECT_EQ(sound.Lines(), WithBanner({"Testing files in game.arc...", "", "File Count: 3", "",
                                       "Tested 3 entries: all sound", "Done.", ""}));
  const test::RunResult both = test::Run({"-t", arc, damaged});
  EXPECT_EQ(both.exitCode, 1);
  EXPECT_EQ(both.Lines().size(), test::kBanner.size() + 7 + 8);
  EXPECT_EQ(test::Run({"-l", arc, damaged}).exitCode, 0);
  const test::RunResult missing = test::Run({"-l", dir / "missing.arc"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(missing.Lines().back().starts_with("ERROR: Cannot open file")) << missing.out;
}

}  // namespace
}  // namespace korvath
