// Looking into an archive: the entries as the table and their first bytes
// show them, the filter, and one entry read in full.
#include <gtest/gtest.h>

#include "TestUtil.h"
#include "ops/Browse.h"

namespace korvath {
namespace {

using test::ArcEntrySpec;
using test::Bytes;

// 8 header bytes, four records of 80 and the offset field at +76 of the next one give 404. It
// holds only while the entry to be damaged is the fifth in Entries().
constexpr size_t kOffsetField = 8 + 80 * 4 + 76;  // the fifth record's stream offset

// One entry of each kind, then one whose stream lies outside the file.
std::vector<ArcEntrySpec> Entries() {
  Bytes big(300000);  // content larger than the stored bytes read for a head
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7919 >> 3);
  Bytes sound = test::MakeWave({test::RiffChunk("fmt ", test::WaveFormat(2, 22050)), test::RiffChunk("data", big)});
  return {{"ui\\msg", test::GmdOf({"Hello", "Line one<\\n>two", ""})},
          {"tex\\icon_BM", test::MakeTex({19, 8, 4, test::BlockLevels(8, 8, 4, 2)})},
          {"snd\\hit", sound},
          {"data\\x", {'X', 'F', 'S', 0, 1, 2}},
          {"data\\lost", {'X', 'F', 'S', 0, 9}}};
}

class BrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Bytes file = test::BuildArc(Entries());
    // Parsed before the offset is overwritten, since ParseArc also reads each entry's content and
    // the last stream cannot be reached afterwards.
    records = test::ParseArc(file);
    // Points 100 bytes past the end of the file. The rest of the record stays valid, so the
    // archive still opens and just this entry is unreadable.
    test::Set32(file, kOffsetField, static_cast<uint32_t>(file.size() + 100));
    test::WriteFileBytes(arc, file);
  }
  test::TempDir dir;
  // Built from dir, so it must be declared after it: members are initialised in the order of
  // declaration.
  const std::string arc = dir / "game.arc";
  test::RecordingConsole console;
  std::vector<test::ArcRecordRead> records;  // as built, before the last stream was moved
};

TEST_F(BrowseTest, EntriesShowTheirKindSuffixDescriptionAndSizes) {
  const std::optional<BrowsedArchive> browsed = BrowseArchive(arc, console);
  ASSERT_TRUE(browsed);
  struct Case {
    std::string name, suffix, kind, description;
    bool readable = true;
  };
  // The suffix is found from an entry's first bytes. The last entry holds the same XFS magic as
  // the one before it, but its bytes cannot be read, so it falls back to .dat.
  const Case cases[] = {
      {"ui\\msg", ".txt", "messages", "3 messages"},
      {"tex\\icon_BM", ".dds", "texture", "DXT1 8x4 2 levels"},
      {"snd\\hit", ".wav", "sound", "2 channels 22050 Hz"},
      {"data\\x", ".xfs", "file", ""},
      {"data\\lost", ".dat", "file", "", false},
  };
  ASSERT_EQ(browsed->entries.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const BrowsedEntry& entry = browsed->entries[i];
    EXPECT_EQ(entry.name, cases[i].name);
    EXPECT_EQ(entry.suffix, cases[i].suffix);
    EXPECT_EQ(entry.kind, cases[i].kind);
    EXPECT_EQ(entry.description, cases[i].description);
    EXPECT_EQ(entry.readable, cases[i].readable);
    EXPECT_EQ(entry.storedSize, records[i].zsize);
    // An unreadable entry still shows a content size, taken from its table record: the 5 bytes of
    // data\lost.
    EXPECT_EQ(entry.contentSize, cases[i].readable ? Entries()[i].content.size() : 5u);
  }
}

TEST_F(BrowseTest, TheFilterTakesPatternsAsTheExportDoes) {
  const std::optional<BrowsedArchive> browsed = BrowseArchive(arc, console);
  ASSERT_TRUE(browsed);
  struct Case {
    std::string filter;
    std::vector<std::string> shown;
  };
  // A filter of blanks alone holds no pattern and shows everything, like an empty one. Patterns
  // match the name with or without its suffix: UI\MSG finds ui\msg, while snd\*.wav needs the
  // .wav.
  const Case cases[] = {
      {"", {"ui\\msg", "tex\\icon_BM", "snd\\hit", "data\\x", "data\\lost"}},
      {"   ", {"ui\\msg", "tex\\icon_BM", "snd\\hit", "data\\x", "data\\lost"}},
      {"*.dds", {"tex\\icon_BM"}},                        // by the exported file's suffix
      {"data/*", {"data\\x", "data\\lost"}},              // either separator
      {"UI\\MSG  snd\\*.wav", {"ui\\msg", "snd\\hit"}},  // several words, any case
      {"icon", {}},                                       // whole names only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    std::vector<std::string> shown;
    for (const BrowsedEntry& entry : browsed->entries)
      if (EntryShown(entry, FilterPatterns(c.filter))) shown.push_back(entry.name);
    // Comparing whole lists also fixes the order: entries stay in table order, whatever the order
    // of the patterns.
    EXPECT_EQ(shown, c.shown);
  }
}

TEST_F(BrowseTest, ASelectedEntryIsReadInFull) {
  const std::optional<BrowsedArchive> browsed = BrowseArchive(arc, console);
  ASSERT_TRUE(browsed);
  const EntryPreview messages = PreviewEntry(*browsed, 0);
  // Each message is followed by a line break, so the empty third one leaves a blank line. The <\n>
  // marker inside a message stays as text and does not break the line.
  EXPECT_EQ(messages.messages, "Hello\nLine one<\\n>two\n\n");
  EXPECT_EQ(messages.properties.back(), "3 messages");
  EXPECT_TRUE(messages.texture.empty());

  const EntryPreview texture = PreviewEntry(*browsed, 1);
  // The preview carries the complete texture content, not just the head that was enough for the
  // listing.
  EXPECT_EQ(texture.texture.size(), Entries()[1].content.size());
  EXPECT_EQ(texture.properties.back(), "Texture: DXT1 8x4 2 levels");

  const EntryPreview sound = PreviewEntry(*browsed, 2);
  // 2 channels of 2 bytes at 22050 Hz are 88200 bytes a second, and 300000 / 88200 is 3.40.
  EXPECT_EQ(sound.properties.back(), "Sound: PCM 16-bit, 2 channels 22050 Hz, 3.40 s");

  const EntryPreview lost = PreviewEntry(*browsed, 4);
  // A damaged entry does not throw out of the preview; the reason comes back in problem and is
  // repeated as the last property.
  ASSERT_TRUE(lost.problem);
  EXPECT_EQ(lost.properties.back(), "Damaged: " + *lost.problem);
  EXPECT_NE(lost.problem->find("Stream read error"), std::string::npos) << *lost.problem;
}

TEST_F(BrowseTest, ARefusedArchiveSaysWhy) {
  // Replaces the archive written by SetUp. Version 8 is refused before the table is read, so it
  // does not matter that the one counted record is absent.
  test::WriteFileBytes(arc, test::ArcHeader(1, 8));
  EXPECT_FALSE(BrowseArchive(arc, console));
  EXPECT_EQ(console.lines.at(2), "This is not a valid ARC file. Aborting...");
}

}  // namespace
}  // namespace korvath
