// GMD message files to UTF-8 text and back: one line per message, line
// breaks as tokens, the label block carried over, StringBlockSize recomputed.
#include "formats/Gmd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestUtil.h"
#include "util/Text.h"

namespace korvath {
namespace {

using test::Bytes;
using test::Concat;
using test::GmdSpec;

constexpr size_t kPrefixWithoutLabels = 43;  // header, "nm" and its zero byte
constexpr size_t kStringBlockSizeOffset = 32;

Bytes Marked(const std::string& text) { return Concat({{0xEF, 0xBB, 0xBF}, test::ToBytes(text)}); }

Bytes Export(const Bytes& gmd) {
  const ByteBuffer text = GmdToText(gmd);
  return Bytes(text.begin(), text.end());
}

Bytes Import(const Bytes& gmd, const Bytes& textFile) {
  const ByteBuffer rebuilt = GmdFromText(gmd, textFile);
  return Bytes(rebuilt.begin(), rebuilt.end());
}

// A GMD without a label block: the header fields given, the name "nm", then rest.
Bytes Gmd(int32_t stringCount, const Bytes& rest, int32_t nameLength = 2) {
  GmdSpec spec;
  spec.stringCount = stringCount;
  spec.stringBlockSize = 0;
  spec.nameLength = nameLength;
  spec.rest = rest;
  return test::MakeGmd(spec);
}

TEST(GmdWorkedExample, ExportsAndImportsTheGoldenBytes) {
  const Bytes gmd = {
      'G', 'M', 'D', 0,                                       // magic
      1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,  // not interpreted
      0, 0, 0, 0,                                             // LabelCount 0: no label block
      3, 0, 0, 0,                                             // StringCount 3
      0, 0, 0, 0,                                             // LabelBlockSize
      15, 0, 0, 0,                                            // StringBlockSize 15
      2, 0, 0, 0,                                             // NameLength 2
      'n', 'm', 0,                                            // name and its zero byte
      'H', 'e', 'l', 'l', 'o', 0,                             // "Hello"
      'o', 'n', 'e', '\n', 't', 'w', 'o', 0,                  // "one" LF "two"
      0,                                                      // ""
  };
  const Bytes text = Export(gmd);
  EXPECT_EQ(text, (Bytes{0xEF, 0xBB, 0xBF, 0x48, 0x65, 0x6C, 0x6C, 0x6F, 0x0D, 0x0A, 0x6F, 0x6E, 0x65, 0x3C,
                         0x5C, 0x6E, 0x3E, 0x74, 0x77, 0x6F, 0x0D, 0x0A, 0x0D, 0x0A}));
  // The string area 48 65 6C 6C 6F 00 6F 6E 65 0A 74 77 6F 00 00 comes back
  // with StringBlockSize 15: the whole GMD is unchanged.
  EXPECT_EQ(Import(gmd, text), gmd);
}

// Export, then import the text unchanged: the GMD comes back byte for byte.
TEST(GmdRoundTrip, UnchangedTextGivesTheGmdBack) {
  const struct {
    const char* name;
    std::vector<std::string> messages;
    int32_t labelCount;
  } cases[] = {
      {"no messages", {}, 0},
      {"plain", {"one", "two"}, 0},
      {"line breaks and empty messages", {"a\r\nb", "", "\n\r", ""}, 0},
      {"UTF-8 with a label block", {"\xC3\xA9t\xC3\xA9", "\xE3\x81\x82"}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes gmd = test::GmdOf(c.messages, c.labelCount);
    EXPECT_EQ(Import(gmd, Export(gmd)), gmd);
  }
}

struct ExportCase {
  const char* name;
  int32_t stringCount;
  Bytes strings;
  std::string lines;  // the file after its mark
  int32_t nameLength = 2;
};

class GmdExport : public testing::TestWithParam<ExportCase> {};

TEST_P(GmdExport, WritesOneLinePerString) {
  const ExportCase& c = GetParam();
  EXPECT_EQ(Export(Gmd(c.stringCount, c.strings, c.nameLength)), Marked(c.lines));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GmdExport,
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
  int32_t labelCount;
  int32_t labelBlockSize;
  size_t blockBytes;  // bytes skipped between the name and the strings
};

class GmdLabelBlock : public testing::TestWithParam<LabelCase> {};

// The label block is skipped by the export, carried over unchanged by the
// import; bytes after the last string are dropped; StringBlockSize is recomputed.
TEST_P(GmdLabelBlock, SkippedAndCarriedOver) {
  const LabelCase& c = GetParam();
  Bytes block(c.blockBytes);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 % 251);  // zeros and text alike
  GmdSpec spec;
  spec.labelCount = c.labelCount;
  spec.stringCount = 2;
  spec.labelBlockSize = c.labelBlockSize;
  spec.rest = Concat({block, test::ToBytes(std::string("old1\0old2\0TAIL", 14))});
  const Bytes gmd = test::MakeGmd(spec);

  EXPECT_EQ(Export(gmd), Marked("old1\r\nold2\r\n"));

  spec.stringBlockSize = 5;
  spec.rest = Concat({block, {'n', 'e', 'w', 0, 0}});
  EXPECT_EQ(Import(gmd, Marked("new\r\n\r\n")), test::MakeGmd(spec));
}

INSTANTIATE_TEST_SUITE_P(Cases, GmdLabelBlock,
                         testing::Values(LabelCase{"CountZero", 0, 99, 0},
                                         LabelCase{"CountNegative", -1, 99, 0},
                                         LabelCase{"Present", 2, 8, 2 * 32 + 2048 + 8},
                                         // 0x7FFFFFFF * 32 + 2048 wraps to 2016 in 32 bits.
                                         LabelCase{"SizeWrapsAt32Bits", 0x7FFFFFFF, 0, 2016}),
                         [](const auto& p) { return std::string(p.param.name); });

struct ImportCase {
  const char* name;
  int32_t stringCount;
  Bytes textFile;
  Bytes stringArea;
};

class GmdImport : public testing::TestWithParam<ImportCase> {};

TEST_P(GmdImport, WritesTheLinesAsStrings) {
  const ImportCase& c = GetParam();
  const Bytes rebuilt = Import(Gmd(c.stringCount, test::ToBytes(std::string("old\0old\0", 8))), c.textFile);
  ASSERT_GE(rebuilt.size(), kPrefixWithoutLabels);
  EXPECT_EQ(Bytes(rebuilt.begin() + kPrefixWithoutLabels, rebuilt.end()), c.stringArea);
  EXPECT_EQ(test::Get32(rebuilt, kStringBlockSizeOffset), c.stringArea.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GmdImport,
    testing::Values(ImportCase{"ExtraLinesIgnored", 2, Marked("x\r\ny\r\nz\r\n"), {'x', 0, 'y', 0}},
                    ImportCase{"CrLfInsideAMessage", 1, Marked("a<\\r><\\n>b\r\n"), {'a', '\r', '\n', 'b', 0}},
                    // Only whole tokens count; a token's characters around another stay.
                    ImportCase{"TokensAmongOtherBrackets", 1, Marked("<<\\n>><\\r<\\n<\\r>\r\n"),
                               {'<', '\n', '>', '<', '\\', 'r', '<', '\\', 'n', '\r', 0}},
                    ImportCase{"TokensAreCaseSensitive", 1, Marked("<\\N><\\R>\r\n"),
                               {'<', '\\', 'N', '>', '<', '\\', 'R', '>', 0}},
                    ImportCase{"NoStrings", 0, Marked("x\r\n"), {}},
                    ImportCase{"UnmarkedUtf8", 2, {0xC3, 0xA9, '\n', 0xC3, 0xBC}, {0xC3, 0xA9, 0, 0xC3, 0xBC, 0}},
                    ImportCase{"UnmarkedWindows1252", 2, {0xE9, '\n', 0x80}, {0xC3, 0xA9, 0, 0xE2, 0x82, 0xAC, 0}},
                    ImportCase{"Utf16LE", 2,
                               {0xFF, 0xFE,                               // mark
                                'a', 0, '<', 0, '\\', 0, 'n', 0, '>', 0,  // "a<\n>"
                                '\r', 0, '\n', 0,                         // CR LF
                                0xE9, 0},                                 // U+00E9
                               {'a', '\n', 0, 0xC3, 0xA9, 0}},
                    ImportCase{"Utf16BE", 1, {0xFE, 0xFF, 0, 'x', 0, '\r'}, {'x', 0}}),
    [](const auto& p) { return std::string(p.param.name); });

// With tokens converted one way on each side, a message holding the text
// "<\n>" keeps its own line: it comes back with a line feed in place of the
// token, and the message after it is not moved.
TEST(GmdLiteralToken, ComesBackAsALineBreak) {
  const Bytes gmd = Gmd(2, test::ToBytes(std::string("a<\\n>b\0c\0", 9)));
  const Bytes rebuilt = Import(gmd, Export(gmd));
  EXPECT_EQ(Bytes(rebuilt.begin() + kPrefixWithoutLabels, rebuilt.end()), (Bytes{'a', '\n', 'b', 0, 'c', 0}));
}

TEST(GmdExportFails, WithTheMessage) {
  const struct {
    const char* name;
    Bytes gmd;
    std::string message;
  } cases[] = {
      {"BadUtf8", Gmd(2, {'a', 0, 0xC3, 0}), kNoMappingMessage},
      {"ShortHeader", {'G', 'M', 'D', 0, 1, 2, 3}, "Stream read error"},
      // Would be 2^31 empty lines.
      {"HugeStringCount", Gmd(0x7FFFFFFF, {'a', 0}), "GMD StringCount 2147483647 exceeds the data"},
      // NameLength + 1 wraps to -2^31.
      {"NameLengthWraps", Gmd(1, {}, 0x7FFFFFFF), "GMD header out of range: strings at offset -2147483608"},
      {"NegativeNameLength", Gmd(1, {}, -2), "GMD header out of range: strings at offset 39"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::ErrorOf([&] { GmdToText(c.gmd); }), c.message);
  }
}

TEST(GmdImportFails, WithTheMessage) {
  const Bytes twoStrings = test::GmdOf({"a", "b"});
  const struct {
    const char* name;
    Bytes gmd;
    Bytes textFile;
    std::string message;
  } cases[] = {
      // The index of the first missing line is the number of lines.
      {"MissingLine", Gmd(3, {}), Marked("a\r\nb\r\n"), "List index out of bounds (2)"},
      {"HugeStringCount", Gmd(0x7FFFFFFF, {}), Marked("a\r\n"), "List index out of bounds (1)"},
      {"BadUtf8AfterMark", twoStrings, {0xEF, 0xBB, 0xBF, 'a', 0xFF}, kNoMappingMessage},
      {"Utf16OddByteCount", twoStrings, {0xFF, 0xFE, 'a'}, kNoMappingMessage},
      // The name runs past the end of the data.
      {"HeaderPastTheEnd", Gmd(1, {}, 1000), Marked("a\r\n"), "Stream read error"},
      {"ShortHeader", {'G', 'M', 'D', 0, 1, 2, 3}, Marked("a\r\n"), "Stream read error"},
      {"NegativeNameLength", Gmd(1, {}, -5), Marked("a\r\n"), "GMD header out of range: strings at offset 36"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::ErrorOf([&] { GmdFromText(c.gmd, c.textFile); }), c.message);
  }
}

}  // namespace
}  // namespace korvath
