// Textures as PNG pictures through export and import: which textures get a
// picture, a round trip without edits, an edited picture, a picture of
// another size, a picture beside the DDS file, and BC7.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "TestUtil.h"
#include "formats/Png.h"
#include "formats/TexturePicture.h"
#include "ops/Operations.h"

namespace korvath {
namespace {

namespace fs = std::filesystem;
using test::ArcEntrySpec;
using test::Bytes;
using test::Lines;

// A 32-bit texture of 8 x 4 with a full chain, whose pixels differ.
Bytes RgbaTex() { return test::MakeTex({7, 8, 4, test::RgbaLevels(8, 4, 4)}); }

// Tests rely on both order and count: Entries()[0] is taken as the DXT1 texture, and the unedited
// import expects "0 of 4 entries changed". A new entry belongs at the end and changes that line
// and the expected file list.
std::vector<ArcEntrySpec> Entries() {
  return {{"tex\\dxt1", test::MakeTex({19, 8, 8, test::BlockLevels(8, 8, 8, 4)})},
          {"tex\\rgba", RgbaTex()},
          {"tex\\bc7", test::MakeTex({48, 8, 8, test::BlockLevels(16, 8, 8, 1)})},
          {"msg", test::GmdOf({"Hello"})}};
}

// Uses the program's own encoder, so an exported picture can be compared with it byte for byte.
Bytes PngOf(const RgbaPicture& picture) {
  const ByteBuffer png = EncodePng(picture);
  return Bytes(png.begin(), png.end());
}

RgbaPicture PictureOf(const Bytes& png) { return DecodePng(png, "test.png"); }

// Matches a whole line exactly, at whatever position. As a predicate for EXPECT_PRED2 it makes a
// failure print both the lines and the one sought.
bool HasLine(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Each test gets its own scratch folder and a freshly built archive. An import reads arc and
// writes arc + ".NEW", so several imports in one test start from the same archive unless the test
// renames the new one over it.
class PictureFormTest : public ::testing::Test {
 protected:
  void SetUp() override { test::WriteFileBytes(arc, test::BuildArc(Entries())); }
  OperationResult Export(test::RecordingConsole& console) {
    return ExportArchive(arc, out, console, {}, {.pictures = true});
  }
  OperationResult Import(test::RecordingConsole& console) { return ImportArchive(arc, out, console); }
  // The rebuilt archive's entry content by its name.
  Bytes Rebuilt(const std::string& name) {
    // Names are compared as the archive stores them, with a backslash and no suffix: "tex\\rgba",
    // not "tex/rgba.png".
    for (const auto& record : test::ParseArc(test::ReadFileBytes(arc + ".NEW")))
      if (record.name == name) return record.content;
    // ASSERT macros return without a value and so cannot be used in a function that returns one.
    // The failure is recorded here and the caller goes on with empty content.
    ADD_FAILURE() << "no entry " << name;
    return {};
  }
  // A larger number makes an older file. Setting the times outright keeps the order of two files
  // independent of how quickly they were written.
  void Touch(const std::string& file, int secondsAgo) {
    fs::last_write_time(test::FsPath(file), fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
  }

  // Must stay declared before arc and out: members are initialized in declaration order, and both
  // paths are built from it.
  test::TempDir dir;
  const std::string arc = dir / "game.arc", out = dir / "out";
};

TEST_F(PictureFormTest, ExportWritesAPictureOfEveryTextureItDecodes) {
  test::RecordingConsole console;
  ASSERT_EQ(Export(console), OperationResult::Done) << console.lines.back();
  // The whole list is compared, so a DDS file left beside a decoded texture's picture would fail
  // too.
  EXPECT_EQ(test::ListFiles(out), Lines({"msg.txt", "tex/bc7.dds", "tex/dxt1.png", "tex/rgba.png"}));
  // A texture without a picture is only a warning: the export still ends with Done.
  EXPECT_EQ(console.errors, Lines({"Warning: No PNG was made for entry \"tex\\bc7\": its texture is BC7, which this "
                                   "program does not decode; it is written as \"" +
                                   test::Native(out + "/tex/bc7.dds") + "\""}));
  // The first level, as it is decoded.
  const Bytes rgba = RgbaTex();
  const RgbaPicture level = *DecodeTextureLevel(rgba, 0);
  const RgbaPicture png = PictureOf(test::ReadFileBytes(out + "/tex/rgba.png"));
  EXPECT_EQ(png.width, 8u);
  EXPECT_EQ(png.height, 4u);
  EXPECT_EQ(png.pixels, level.pixels);
  EXPECT_EQ(test::ReadFileBytes(out + "/tex/dxt1.png"), PngOf(*DecodeTextureLevel(Entries()[0].content, 0)));
}

TEST_F(PictureFormTest, PicturesGoBackIntoTheirTextures) {
  test::RecordingConsole exporting;
  ASSERT_EQ(Export(exporting), OperationResult::Done);
  {
    test::RecordingConsole console;  // nothing edited: nothing changes
    ASSERT_EQ(Import(console), OperationResult::Done) << console.lines.back();
    EXPECT_PRED2(HasLine, console.lines, "Wrote " + arc + ".NEW: 0 of 4 entries changed");
    // Comparing whole archives also shows that the unedited DXT1 picture was not encoded again,
    // which could change its blocks.
    EXPECT_EQ(test::ReadFileBytes(arc + ".NEW"), test::ReadFileBytes(arc));
  }
  // An edited picture: the texture's first level is the picture, exactly
  // for 32-bit; every other level is made from it, and the rest stays.
  RgbaPicture edited = PictureOf(test::ReadFileBytes(out + "/tex/rgba.png"));
  // Four bytes to a pixel: only red is set, while green, blue and alpha keep their differing
  // values.
  for (size_t i = 0; i < edited.pixels.size(); i += 4) edited.pixels[i] = 200;
  test::WriteFileBytes(out + "/tex/rgba.png", PngOf(edited));
  test::RecordingConsole console;
  ASSERT_EQ(Import(console), OperationResult::Done) << console.lines.back();
  EXPECT_PRED2(HasLine, console.lines, "Changed tex\\rgba.png");
  const Bytes texture = Rebuilt("tex\\rgba");
  ASSERT_EQ(texture.size(), RgbaTex().size());
  EXPECT_EQ(DecodeTextureLevel(texture, 0)->pixels, edited.pixels);
  // The chain runs 8 x 4, 4 x 2, 2 x 1, 1 x 1, so level 3 is a single pixel. Averaging a red of
  // 200 everywhere gives 200 again; the other channels would depend on the filter.
  const RgbaPicture smallest = *DecodeTextureLevel(texture, 3);
  EXPECT_EQ(smallest.pixels[0], 200);  // made from the picture, red everywhere
  const Bytes before = RgbaTex();  // its header and mip table stay
  EXPECT_EQ(Bytes(texture.begin(), texture.begin() + 48), Bytes(before.begin(), before.begin() + 48));
  EXPECT_EQ(Rebuilt("tex\\dxt1"), Entries()[0].content);
  // The message is evaluated only on failure, when errors has a first element.
  EXPECT_TRUE(console.errors.empty()) << console.errors[0];
}

TEST_F(PictureFormTest, APictureOfAnotherSizeResizesItsTexture) {
  test::RecordingConsole exporting;
  ASSERT_EQ(Export(exporting), OperationResult::Done);
  // Twice each side adds one level: 16 x 8, 8 x 4, 4 x 2, 2 x 1, 1 x 1 make five instead of four.
  RgbaPicture larger{16, 8, std::vector<uint8_t>(16 * 8 * 4, 90)};
  test::WriteFileBytes(out + "/tex/rgba.png", PngOf(larger));
  test::RecordingConsole console;
  ASSERT_EQ(Import(console), OperationResult::Done) << console.lines.back();
  EXPECT_EQ(console.errors, Lines({"Warning: \"" + test::Native(out + "/tex/rgba.png") +
                                   "\" resizes its texture from 8 x 4 to 16 x 8, with 5 mip levels instead of 4"}));
  const Bytes texture = Rebuilt("tex\\rgba");
  const std::optional<TextureLayout> layout = ReadTextureLayout(texture);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->width, 16u);
  EXPECT_EQ(layout->levels.size(), 5u);
  EXPECT_EQ(DecodeTextureLevel(texture, 0)->pixels, larger.pixels);

  // Exported again, the texture gives the new picture.
  fs::remove_all(test::FsPath(out));
  // The resized archive replaces the exported one, and the folder was emptied first, so the
  // picture read below can only come from the new texture.
  fs::rename(test::FsPath(arc + ".NEW"), test::FsPath(arc));
  ASSERT_EQ(Export(exporting), OperationResult::Done);
  EXPECT_EQ(PictureOf(test::ReadFileBytes(out + "/tex/rgba.png")).pixels, larger.pixels);

  // A block format takes sides that are multiples of 4 only.
  test::WriteFileBytes(out + "/tex/dxt1.png", PngOf({6, 8, std::vector<uint8_t>(6 * 8 * 4, 90)}));
  test::RecordingConsole refused;
  // Width 6 is no multiple of 4 and is rounded up to 8 in the size suggested; height 8 already
  // fits.
  EXPECT_EQ(Import(refused), OperationResult::Incomplete);
  EXPECT_PRED2(HasLine, refused.lines,
            "ERROR: PNG file \"" + test::Native(out + "/tex/dxt1.png") +
                "\" is 6 x 8: a DXT1 texture takes sides that are multiples of 4, at most 8191; save it at 8 x 8 or "
                "another such size");
}

// Both files of a texture: the edited one counts, the newer one when both
// are edited; an exported file beside an edit never takes its place.
TEST_F(PictureFormTest, APictureBesideTheDdsFile) {
  test::RecordingConsole exporting;
  // The second export leaves the first one's files in place, so tex\\dxt1 and tex\\rgba each have
  // both forms.
  ASSERT_EQ(ExportArchive(arc, out, exporting), OperationResult::Done);  // DDS files
  ASSERT_EQ(Export(exporting), OperationResult::Done);                    // and pictures beside them
  const std::string dds = test::Native(out + "/tex/rgba.dds"), png = test::Native(out + "/tex/rgba.png");
  const Bytes exportedDds = test::ReadFileBytes(dds), exportedPng = test::ReadFileBytes(png);
  RgbaPicture picture = PictureOf(exportedPng);
  // The picture's edit sets red to 1 and the DDS edit sets it to 2, so the rebuilt pixel tells
  // which file was taken.
  picture.pixels[0] = 1;
  const Bytes editedPng = PngOf(picture);
  Bytes editedDds = exportedDds;
  editedDds[128] = 2;  // the first pixel's red

  // In the first two cases the unedited file is the newer one, so choosing by time alone would
  // fail. Time decides only in the last two, where both are edited.
  const struct {
    const char* name;
    Bytes dds, png;
    int ddsAge, pngAge;  // seconds ago
    uint8_t red;         // the first pixel's, after the import
    std::string taken, aside, why;
  } cases[] = {
      {"the DDS edited, the picture exported after it", editedDds, exportedPng, 60, 0, 2, dds, png, "the one edited"},
      {"the picture edited", exportedDds, editedPng, 0, 60, 1, png, dds, "the one edited"},
      {"both edited, the picture newer", editedDds, editedPng, 60, 0, 1, png, dds, "the newer one"},
      {"both edited, the DDS newer", editedDds, editedPng, 0, 60, 2, dds, png, "the newer one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFileBytes(dds, c.dds);
    test::WriteFileBytes(png, c.png);
    // Set after both writes, since writing a file renews its time.
    Touch(dds, c.ddsAge);
    Touch(png, c.pngAge);
    test::RecordingConsole console;
    ASSERT_EQ(Import(console), OperationResult::Done) << console.lines.back();
    EXPECT_EQ(DecodeTextureLevel(Rebuilt("tex\\rgba"), 0)->pixels[0], c.red);
    // Exactly one warning: tex\\dxt1 also has both files, but neither is edited, so nothing is
    // reported for it.
    EXPECT_EQ(console.errors, Lines({"Warning: \"" + c.aside + "\" was left aside: entry \"tex\\rgba\" takes \"" +
                                     c.taken + "\", " + c.why +
                                     "; remove the other file to be sure which one counts"}));
  }
}

TEST_F(PictureFormTest, ABc7TextureRefusesAPicture) {
  test::RecordingConsole exporting;
  ASSERT_EQ(Export(exporting), OperationResult::Done);
  test::WriteFileBytes(out + "/tex/bc7.png", PngOf({8, 8, std::vector<uint8_t>(8 * 8 * 4, 7)}));
  // With the exported DDS file gone, the picture is the only file for this entry.
  fs::remove(test::FsPath(out + "/tex/bc7.dds"));
  test::RecordingConsole console;
  EXPECT_EQ(Import(console), OperationResult::Incomplete);
  EXPECT_PRED2(HasLine, console.lines,
            "ERROR: PNG file \"" + test::Native(out + "/tex/bc7.png") +
                "\" cannot go back into its texture: it is BC7, which this program does not encode; save the "
                "picture as a BC7 DDS image, \"" +
                test::Native(out + "/tex/bc7.dds") + "\", and remove the PNG");
  // One refused picture is enough to keep the new archive from being written at all.
  EXPECT_FALSE(fs::exists(test::FsPath(arc + ".NEW")));
}

}  // namespace
}  // namespace korvath
