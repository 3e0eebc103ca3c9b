#include "formats/GMD.h"

#include <gtest/gtest.h>

#include <functional>

#include "TestUtil.h"
#include "util/Error.h"
#include "util/Platform.h"
#include "util/StreamHelper.h"
#include "util/Text.h"

namespace korvath {
namespace {

using test::Bytes;

void AppendInt32(Bytes& b, int32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Magic, 16 bytes that no one interprets, the five header fields, the name
// "nm" with its zero byte (NameLength 2), then `rest`: label block, strings
// and whatever follows them.
Bytes MakeGMD(int32_t LabelCount, int32_t StringCount, int32_t LabelBlockSize, const Bytes& rest,
              int32_t StringBlockSize = 0x5A5A5A5A, int32_t NameLength = 2) {
  Bytes b = {'G', 'M', 'D', 0, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
             0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
  for (int32_t v : {LabelCount, StringCount, LabelBlockSize, StringBlockSize, NameLength}) AppendInt32(b, v);
  return b + Bytes{'n', 'm', 0} + rest;
}

constexpr size_t kPrefixWithoutLabels = 43;  // header, "nm" and its zero byte

Bytes Marked(const std::string& text) { return Bytes{0xEF, 0xBB, 0xBF} + test::ToBytes(text); }

Bytes Export(const Bytes& gmd) {
  test::TempDir dir;
  TMemoryStream stream(gmd);
  ExportGMD(stream, dir / "m.txt");
  return test::ReadFileBytes(dir / "m.txt");
}

Bytes Import(const Bytes& gmd, const Bytes& textFile) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "m.txt", textFile);
  TMemoryStream source(gmd), dest;
  ImportGMD(source, dest, dir / "m.txt");
  return dest.Bytes();
}

int32_t StringBlockSizeOf(const Bytes& gmd) { return static_cast<int32_t>(le32dec(gmd.data() + 32)); }

void ExpectError(const std::function<void()>& run, const std::string& messageStart) {
  try {
    run();
    ADD_FAILURE() << "no error, expected: " << messageStart;
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()).substr(0, messageStart.size()), messageStart) << e.what();
  }
}

TEST(GMDWorkedExample, ExportsAndImportsTheGoldenBytes) {
  const Bytes gmd = {
      'G', 'M', 'D', 0,                                // magic
      1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,  // not interpreted
      0, 0, 0, 0,                                      // LabelCount 0: no label block
      3, 0, 0, 0,                                      // StringCount 3
      0, 0, 0, 0,                                      // LabelBlockSize
      15, 0, 0, 0,                                     // StringBlockSize 15
      2, 0, 0, 0,                                      // NameLength 2
      'n', 'm', 0,                                     // name and its zero byte
      'H', 'e', 'l', 'l', 'o', 0,                      // "Hello"
      'o', 'n', 'e', '\n', 't', 'w', 'o', 0,           // "one" LF "two"
      0,                                               // ""
  };
  const Bytes text = Export(gmd);
  EXPECT_EQ(text, (Bytes{0xEF, 0xBB, 0xBF, 0x48, 0x65, 0x6C, 0x6C, 0x6F, 0x0D, 0x0A, 0x6F, 0x6E, 0x65, 0x3C,
                         0x5C, 0x6E, 0x3E, 0x74, 0x77, 0x6F, 0x0D, 0x0A, 0x0D, 0x0A}));
  // The string area 48 65 6C 6C 6F 00 6F 6E 65 0A 74 77 6F 00 00 comes back
  // with StringBlockSize 15: the whole GMD is unchanged.
  EXPECT_EQ(Import(gmd, text), gmd);
}

struct ExportCase {
  const char* name;
  int32_t StringCount;
  Bytes strings;
  std::string lines;  // the file after its mark
  int32_t NameLength = 2;
};

class GMDExport : public testing::TestWithParam<ExportCase> {};

TEST_P(GMDExport, WritesOneLinePerString) {
  const ExportCase& c = GetParam();
  EXPECT_EQ(Export(MakeGMD(0, c.StringCount, 0, c.strings, 0, c.NameLength)), Marked(c.lines));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GMDExport,
    testing::Values(ExportCase{"CrLfInsideAMessage", 1, test::ToBytes(std::string("a\r\nb\0", 5)), "a<\\r><\\n>b\r\n"},
                    // Text that looks like a token is not converted: no second line.
                    ExportCase{"LiteralTokenStaysAsItIs", 2, test::ToBytes(std::string("a<\\n>b\0c\0", 9)),
                               "a<\\n>b\r\nc\r\n"},
                    ExportCase{"Utf8Message", 1, {0xC3, 0xA9, 0}, "\xC3\xA9\r\n"},
                    ExportCase{"NoStrings", 0, test::ToBytes(std::string("x\0", 2)), ""},
                    ExportCase{"NegativeStringCount", -1, test::ToBytes(std::string("x\0", 2)), ""},
                    // The last string has no zero byte, the next two lie past the end.
                    ExportCase{"StringsPastTheEnd", 3, {'x'}, "x\r\n\r\n\r\n"},
                    ExportCase{"NameRunsPastTheEnd", 2, {'x', 0}, "\r\n\r\n", 1000}),
    [](const auto& p) { return std::string(p.param.name); });

struct LabelCase {
  const char* name;
  int32_t LabelCount;
  int32_t LabelBlockSize;
  size_t blockBytes;  // bytes skipped between the name and the strings
};

class GMDLabelBlock : public testing::TestWithParam<LabelCase> {};

// The label block is skipped by the export, carried over unchanged by the
// import; bytes after the last string are dropped; StringBlockSize is recomputed.
TEST_P(GMDLabelBlock, SkippedAndCarriedOver) {
  const LabelCase& c = GetParam();
  Bytes block(c.blockBytes);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 % 251);  // zeros and text alike
  const Bytes strings = test::ToBytes(std::string("old1\0old2\0TAIL", 14));
  const Bytes gmd = MakeGMD(c.LabelCount, 2, c.LabelBlockSize, block + strings);

  EXPECT_EQ(Export(gmd), Marked("old1\r\nold2\r\n"));

  const Bytes rebuilt = Import(gmd, Marked("new\r\n\r\n"));
  Bytes expected = MakeGMD(c.LabelCount, 2, c.LabelBlockSize, block, /*StringBlockSize*/ 5) + Bytes{'n', 'e', 'w', 0, 0};
  EXPECT_EQ(rebuilt, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, GMDLabelBlock,
                         testing::Values(LabelCase{"CountZero", 0, 99, 0},
                                         LabelCase{"CountNegative", -1, 99, 0},
                                         LabelCase{"Present", 2, 8, 2 * 32 + 2048 + 8},
                                         // 0x7FFFFFFF * 32 + 2048 wraps to 2016 in 32 bits.
                                         LabelCase{"SizeWrapsAt32Bits", 0x7FFFFFFF, 0, 2016}),
                         [](const auto& p) { return std::string(p.param.name); });

struct ImportCase {
  const char* name;
  int32_t StringCount;
  Bytes textFile;
  Bytes stringArea;
};

class GMDImport : public testing::TestWithParam<ImportCase> {};

TEST_P(GMDImport, WritesTheLinesAsStrings) {
  const ImportCase& c = GetParam();
  const Bytes rebuilt = Import(MakeGMD(0, c.StringCount, 0, test::ToBytes(std::string("old\0old\0", 8))), c.textFile);
  ASSERT_GE(rebuilt.size(), kPrefixWithoutLabels);
  EXPECT_EQ(Bytes(rebuilt.begin() + kPrefixWithoutLabels, rebuilt.end()), c.stringArea);
  EXPECT_EQ(StringBlockSizeOf(rebuilt), static_cast<int32_t>(c.stringArea.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GMDImport,
    testing::Values(ImportCase{"ExtraLinesIgnored", 2, Marked("x\r\ny\r\nz\r\n"), {'x', 0, 'y', 0}},
                    ImportCase{"CrLfInsideAMessage", 1, Marked("a<\\r><\\n>b\r\n"), {'a', '\r', '\n', 'b', 0}},
                    ImportCase{"TokensAreCaseSensitive", 1, Marked("<\\N><\\R>\r\n"),
                               {'<', '\\', 'N', '>', '<', '\\', 'R', '>', 0}},
                    ImportCase{"NoStrings", 0, Marked("x\r\n"), {}},
                    ImportCase{"UnmarkedUtf8", 2, {0xC3, 0xA9, '\n', 0xC3, 0xBC}, {0xC3, 0xA9, 0, 0xC3, 0xBC, 0}},
                    ImportCase{"UnmarkedWindows1252", 2, {0xE9, '\n', 0x80}, {0xC3, 0xA9, 0, 0xE2, 0x82, 0xAC, 0}},
                    ImportCase{"Utf16LE", 2,
                               {0xFF, 0xFE,                                   // mark
                                'a', 0, '<', 0, '\\', 0, 'n', 0, '>', 0,      // "a<\n>"
                                '\r', 0, '\n', 0,                             // CR LF
                                0xE9, 0},                                     // U+00E9
                               {'a', '\n', 0, 0xC3, 0xA9, 0}},
                    ImportCase{"Utf16BE", 1, {0xFE, 0xFF, 0, 'x', 0, '\r'}, {'x', 0}}),
    [](const auto& p) { return std::string(p.param.name); });

// With tokens converted one way on each side, a message holding the text
// "<\n>" keeps its own line: it comes back with a line feed in place of the
// token, and the message after it is not moved.
TEST(GMDLiteralToken, ComesBackAsALineBreak) {
  const Bytes gmd = MakeGMD(0, 2, 0, test::ToBytes(std::string("a<\\n>b\0c\0", 9)));
  const Bytes rebuilt = Import(gmd, Export(gmd));
  EXPECT_EQ(Bytes(rebuilt.begin() + kPrefixWithoutLabels, rebuilt.end()), (Bytes{'a', '\n', 'b', 0, 'c', 0}));
}

TEST(GMDExportFails, WithTheMessageAndNoFile) {
  const struct {
    const char* name;
    Bytes gmd;
    std::string message;
  } cases[] = {
      {"BadUtf8", MakeGMD(0, 2, 0, {'a', 0, 0xC3, 0}), kNoMappingMessage},
      {"ShortHeader", {'G', 'M', 'D', 0, 1, 2, 3}, "Stream read error"},
      // Would be 2^31 empty lines.
      {"HugeStringCount", MakeGMD(0, 0x7FFFFFFF, 0, {'a', 0}), "GMD StringCount 2147483647 exceeds the data"},
      // NameLength + 1 wraps to -2^31.
      {"NameLengthWraps", MakeGMD(0, 1, 0, {}, 0, 0x7FFFFFFF), "GMD header out of range: strings at offset -2147483608"},
      {"NegativeNameLength", MakeGMD(0, 1, 0, {}, 0, -2), "GMD header out of range: strings at offset 39"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    TMemoryStream stream(c.gmd);
    ExpectError([&] { ExportGMD(stream, dir / "m.txt"); }, c.message);
    EXPECT_FALSE(platform::FileExists(dir / "m.txt"));
  }

  test::TempDir dir;
  TMemoryStream stream(MakeGMD(0, 0, 0, {}));
  const std::string path = dir / "none/m.txt";
  ExpectError([&] { ExportGMD(stream, path); }, "Cannot create file \"" + path + "\". ");
}

TEST(GMDImportFails, WithTheMessage) {
  const Bytes twoStrings = MakeGMD(0, 2, 0, test::ToBytes(std::string("a\0b\0", 4)));
  const struct {
    const char* name;
    Bytes gmd;
    Bytes textFile;
    std::string message;
  } cases[] = {
      // The index of the first missing line is the number of lines.
      {"MissingLine", MakeGMD(0, 3, 0, {}), Marked("a\r\nb\r\n"), "List index out of bounds (2)"},
      {"HugeStringCount", MakeGMD(0, 0x7FFFFFFF, 0, {}), Marked("a\r\n"), "List index out of bounds (1)"},
      {"BadUtf8AfterMark", twoStrings, {0xEF, 0xBB, 0xBF, 'a', 0xFF}, kNoMappingMessage},
      {"Utf16OddByteCount", twoStrings, {0xFF, 0xFE, 'a'}, kNoMappingMessage},
      // The name runs past the end of the data.
      {"HeaderPastTheEnd", MakeGMD(0, 1, 0, {}, 0, 1000), Marked("a\r\n"), "Stream read error"},
      {"NegativeNameLength", MakeGMD(0, 1, 0, {}, 0, -5), Marked("a\r\n"),
       "GMD header out of range: strings at offset 36"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectError([&] { Import(c.gmd, c.textFile); }, c.message);
  }

  test::TempDir dir;
  TMemoryStream source(twoStrings), dest;
  const std::string path = dir / "m.txt";
  ExpectError([&] { ImportGMD(source, dest, path); }, "Cannot open file \"" + path + "\". ");
}

}  // namespace
}  // namespace korvath
