// The example archive through the real program: the console lines and the
// exported files are fixed, the same bytes on every platform (the values were
// taken from a Linux run); the rebuilt archive holds the same table and, every
// entry inflated, the same contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "TestUtil.h"

namespace korvath {

// examples/example.arc, embedded by the build.
extern const unsigned char kExampleArc[];
extern const std::size_t kExampleArcSize;

namespace {

using test::Bytes;
using test::WithBanner;

// 64-bit FNV-1a.
uint64_t Fingerprint(const Bytes& bytes) {
  uint64_t h = 0xCBF29CE484222325;
  for (const uint8_t b : bytes) h = (h ^ b) * 0x100000001B3;
  return h;
}

struct Golden {
  std::string file;
  size_t size;
  uint64_t fingerprint;
};

const Golden kExported[] = {
    {"sound/se/click.wav", 4044, 0x4FB1BDD934FD9B41},
    {"stage/st101/layout.xfs", 1028, 0xA72A7D9655B38940},
    {"stage/st101/preview.dat", 72, 0x4935E4CF771AA3AC},
    {"ui/message/menu_eng.txt", 58, 0x2A6EDF19110F8FED},
    {"ui/texture/backdrop_NM.dds", 384, 0xC84E94CBF2F4DDEE},
    {"ui/texture/icons_BM.dds", 472, 0xAF1A756B75AF9632},
};

void ExpectGolden(const std::string& path, const Golden& golden) {
  const Bytes bytes = test::ReadFileBytes(path);
  EXPECT_EQ(bytes.size(), golden.size) << golden.file;
  EXPECT_EQ(Fingerprint(bytes), golden.fingerprint) << golden.file;
}

TEST(ExampleArchive, ExportAndImportGiveTheGoldenFilesAndLines) {
  test::TempDir dir;
  const std::string arc = dir / "example.arc", out = dir / "out";
  const Bytes input(kExampleArc, kExampleArc + kExampleArcSize);
  test::WriteFileBytes(arc, input);

  const test::RunResult exported = test::Run({"-e", arc, out});
  EXPECT_EQ(exported.exitCode, 0);
  EXPECT_EQ(exported.Lines(),
            WithBanner({"Exporting files from example.arc to out...", "", "File Count: 6", "",
                        "Exporting 1|6 = ui\\message\\menu_eng", "Exporting 2|6 = ui\\texture\\icons_BM",
                        "Exporting 3|6 = ui\\texture\\backdrop_NM", "Exporting 4|6 = sound\\se\\click",
                        "Exporting 5|6 = stage\\st101\\layout", "Exporting 6|6 = stage\\st101\\preview",
                        "Wrote 6 files into " + out, "Done.", ""}));
  std::vector<std::string> names;
  for (const Golden& g : kExported) {
    names.push_back(g.file);
    ExpectGolden(out + "/" + g.file, g);
  }
  EXPECT_EQ(test::ListFiles(out), names);

  const test::RunResult imported = test::Run({"-i", arc, out});
  EXPECT_EQ(imported.exitCode, 0);
  EXPECT_EQ(imported.Lines(),
            WithBanner({"Importing files from out to example.arc...", "", "File Count: 6", "",
                        "Importing 1|6 = ui\\message\\menu_eng.gmd", "Importing 2|6 = ui\\texture\\icons_BM.tex",
                        "Importing 3|6 = ui\\texture\\backdrop_NM.tex", "Importing 4|6 = sound\\se\\click.rif",
                        "Importing 5|6 = stage\\st101\\layout.xfs", "Importing 6|6 = stage\\st101\\preview.dat",
                        "Wrote " + arc + ".NEW: 0 of 6 entries changed", "Done.", ""}));
  EXPECT_EQ(test::ReadFileBytes(arc), input);

  // Not the deflater's exact bytes: the same header and table fields, the
  // streams back to back after the table, and the same contents.
  const Bytes rebuilt = test::ReadFileBytes(arc + ".NEW");
  EXPECT_TRUE(std::equal(input.begin(), input.begin() + 8, rebuilt.begin()));
  const auto before = test::ParseArc(input), after = test::ParseArc(rebuilt);
  ASSERT_EQ(after.size(), before.size());
  int32_t offset = 8 + 80 * static_cast<int32_t>(before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(before[i].name);
    EXPECT_EQ(after[i].name, before[i].name);
    EXPECT_EQ(after[i].field64, before[i].field64);
    EXPECT_EQ(after[i].field72, before[i].field72);
    EXPECT_EQ(after[i].content, before[i].content);
    EXPECT_EQ(after[i].offset, offset);
    offset += after[i].zsize;
  }
  EXPECT_EQ(static_cast<size_t>(offset), rebuilt.size());
}

}  // namespace
}  // namespace korvath
