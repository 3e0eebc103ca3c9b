// GMD message files to UTF-8 text and back: one line per message, line
// breaks as tokens, the label block and what follows the strings carried
// over, unedited messages kept as they are, StringBlockSize recomputed, and
// the count of lines checked against the count of messages.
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
  ByteBuffer text;
  BufferSink sink(text);
  GmdToText(gmd, sink);
  return Bytes(text.begin(), text.end());
}

Bytes Import(const Bytes& gmd, const Bytes& textFile, uint64_t sizeLimit = kGmdSizeLimit) {
  const ByteBuffer rebuilt = GmdFromText(gmd, textFile, "msg.txt", sizeLimit);
  return Bytes(rebuilt.begin(), rebuilt.end());
}

// The refusal of a text whose GMD would be `size` bytes or more.
std::string TooLarge(uint64_t size, uint64_t sizeLimit) {
  return "Text file \"msg.txt\" makes a message file of " + std::to_string(size) +
         " bytes or more, too large for its entry, which holds less than " + SizeText(sizeLimit) +
         "; shorten its messages";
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

// Export, then import the text unchanged: the GMD comes back byte for byte,
// also where its messages hold text that looks like a token and where bytes
// follow its strings.
TEST(GmdRoundTrip, UnchangedTextGivesTheGmdBack) {
  GmdSpec tail;  // "a", then bytes after the last string, StringBlockSize counting them
  tail.stringCount = 1;
  tail.stringBlockSize = 9;
  tail.rest = test::ToBytes(std::string("a\0TAIL\0\xFF\x01", 9));
  GmdSpec unterminated;  // the last string ends with the data, the next lies past it
  unterminated.stringCount = 2;
  unterminated.rest = {'x'};
  const struct {
    const char* name;
    Bytes gmd;
  } cases[] = {
      {"no messages", test::GmdOf({})},
      {"plain", test::GmdOf({"one", "two"})},
      {"line breaks and empty messages", test::GmdOf({"a\r\nb", "", "\n\r", ""})},
      {"UTF-8 with a label block", test::GmdOf({"\xC3\xA9t\xC3\xA9", "\xE3\x81\x82"}, 3)},
      {"tokens as text", test::GmdOf({"a<\\n>b", "<\\r><\\n>", "c\n<\\n>"})},
      {"bytes after the strings", test::MakeGmd(tail)},
      {"strings past the end", test::MakeGmd(unterminated)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Import(c.gmd, Export(c.gmd)), c.gmd);
  }
}

// An edited line replaces its message alone: the others keep their bytes,
// text like a token included, and what follows the strings stays after them.
TEST(GmdRoundTrip, EditedLineChangesItsMessageOnly) {
  GmdSpec spec;
  spec.stringCount = 2;
  spec.stringBlockSize = 8;
  spec.rest = test::ToBytes(std::string("a<\\n>b\0x\0TAIL", 14));
  const Bytes gmd = test::MakeGmd(spec);
  spec.stringBlockSize = 11;
  spec.rest = test::ToBytes(std::string("a<\\n>b\0y\nz\0TAIL", 16));
  EXPECT_EQ(Import(gmd, Marked("a<\\n>b\r\ny<\\n>z\r\n")), test::MakeGmd(spec));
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
                    // Line breaks are looked for eight bytes at a time.
                    ExportCase{"BreaksPastTheFirstWords", 1, test::ToBytes(std::string("abcdefghij\nklmnopqrstuvw\r\0", 26)),
                               "abcdefghij<\\n>klmnopqrstuvw<\\r>\r\n"},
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
// import; bytes after the last string stay; StringBlockSize is recomputed.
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
  spec.rest = Concat({block, test::ToBytes(std::string("new\0\0TAIL", 9))});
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
  Bytes old;
  for (int32_t i = 0; i < c.stringCount; ++i) old.insert(old.end(), {'o', 'l', 'd', 0});
  const Bytes rebuilt = Import(Gmd(c.stringCount, old), c.textFile);
  ASSERT_GE(rebuilt.size(), kPrefixWithoutLabels);
  EXPECT_EQ(Bytes(rebuilt.begin() + kPrefixWithoutLabels, rebuilt.end()), c.stringArea);
  EXPECT_EQ(test::Get32(rebuilt, kStringBlockSizeOffset), c.stringArea.size());
}

// Strings that the data cut short or lacks are empty to the export; an edit
// after them gives each its zero byte, and without an edit the GMD stays as
// it is stored.
TEST(GmdImportShortData, MessagesPastTheEndGetTheirZeroBytes) {
  const Bytes gmd = Gmd(3, {'x'});  // "x" without its zero byte, then nothing
  Bytes rebuilt = Import(gmd, Marked("x\r\n\r\nz\r\n"));
  EXPECT_EQ(Bytes(rebuilt.begin() + kPrefixWithoutLabels, rebuilt.end()), (Bytes{'x', 0, 0, 'z', 0}));
  EXPECT_EQ(Import(gmd, Marked("x\r\n\r\n\r\n")), gmd);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GmdImport,
    testing::Values(ImportCase{"CrLfInsideAMessage", 1, Marked("a<\\r><\\n>b\r\n"), {'a', '\r', '\n', 'b', 0}},
                    // Only whole tokens count; a token's characters around another stay.
                    ImportCase{"TokensAmongOtherBrackets", 1, Marked("<<\\n>><\\r<\\n<\\r>\r\n"),
                               {'<', '\n', '>', '<', '\\', 'r', '<', '\\', 'n', '\r', 0}},
                    ImportCase{"TokensAreCaseSensitive", 1, Marked("<\\N><\\R>\r\n"),
                               {'<', '\\', 'N', '>', '<', '\\', 'R', '>', 0}},
                    ImportCase{"NoStrings", 0, Marked("\r\n"), {}},
                    ImportCase{"UnmarkedUtf8", 2, {0xC3, 0xA9, '\n', 0xC3, 0xBC}, {0xC3, 0xA9, 0, 0xC3, 0xBC, 0}},
                    ImportCase{"UnmarkedWindows1252", 2, {0xE9, '\n', 0x80}, {0xC3, 0xA9, 0, 0xE2, 0x82, 0xAC, 0}},
                    // One zero byte ends UTF-8 text; it takes more to make the file UTF-16.
                    ImportCase{"UnmarkedUtf8EndsAtAZeroByte", 2, {'a', '\n', 'b', 0, 'x', 0xC3, 0xA9}, {'a', 0, 'b', 0}},
                    ImportCase{"Utf16LE", 2,
                               {0xFF, 0xFE,                               // mark
                                'a', 0, '<', 0, '\\', 0, 'n', 0, '>', 0,  // "a<\n>"
                                '\r', 0, '\n', 0,                         // CR LF
                                0xE9, 0},                                 // U+00E9
                               {'a', '\n', 0, 0xC3, 0xA9, 0}},
                    ImportCase{"Utf16BE", 1, {0xFE, 0xFF, 0, 'x', 0, '\r'}, {'x', 0}}),
    [](const auto& p) { return std::string(p.param.name); });

// An edited line holding a token and an unedited one give the same GMD in
// every encoding a text file comes in. The GMD must stay below the limit: the
// text is refused at its size, and below that from what its lines' characters
// come to, counted before they are decoded (the strings' zero bytes aside).
TEST(GmdImportEncodings, GiveTheSameGmdBelowTheLimit) {
  const Bytes gmd = test::GmdOf({"old", "\xC3\xBC"});
  const Bytes expected = test::GmdOf({"caf\xC3\xA9 \xE2\x82\xAC\n", "\xC3\xBC"});
  const std::u16string_view text = u"caf\u00E9 \u20AC<\\n>\r\n\u00FC\r\n";
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"UTF-8 with mark", Marked("caf\xC3\xA9 \xE2\x82\xAC<\\n>\r\n\xC3\xBC\r\n")},
      {"unmarked UTF-8", test::ToBytes("caf\xC3\xA9 \xE2\x82\xAC<\\n>\n\xC3\xBC")},
      {"UTF-16LE", test::Utf16(text, false)},
      {"UTF-16BE", test::Utf16(text, true)},
      {"Windows-1252", test::ToBytes("caf\xE9 \x80<\\n>\r\xFC\r\n")},
  };
  const uint64_t size = expected.size(), characters = size - 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Import(gmd, c.file, size + 1), expected);
    EXPECT_EQ(test::ErrorOf([&] { Import(gmd, c.file, size); }), TooLarge(size, size));
    EXPECT_EQ(test::ErrorOf([&] { Import(gmd, c.file, characters); }), TooLarge(characters, characters));
  }
}

// What counts is the GMD that the text makes, not the file's size: a token
// becomes one byte and empty lines after the last message are dropped, while
// an unedited message keeps its stored bytes, also where they hold text that
// looks like a token, and an unedited text the whole GMD as it is stored.
TEST(GmdImportSize, IsTheSizeOfTheGmdTheTextMakes) {
  std::u16string tokens;
  for (int i = 0; i < 100; ++i) tokens += u"<\\n>";
  for (int i = 0; i < 100; ++i) tokens += u"\r\n";
  const struct {
    const char* name;
    std::vector<std::string> messages;
    Bytes file;
    std::vector<std::string> result;
  } cases[] = {
      {"a file larger than its GMD", {"old"}, test::Utf16(tokens, false), {std::string(100, '\n')}},
      {"an unedited message of token text", {"<\\n><\\n><\\n>", "a"}, Marked("<\\n><\\n><\\n>\r\nb\r\n"),
       {"<\\n><\\n><\\n>", "b"}},
      {"no message edited", {"a", "b"}, Marked("a\r\nb\r\n"), {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes gmd = test::GmdOf(c.messages), expected = test::GmdOf(c.result);
    EXPECT_EQ(Import(gmd, c.file, expected.size() + 1), expected);
    EXPECT_EQ(test::ErrorOf([&] { Import(gmd, c.file, expected.size()); }), TooLarge(expected.size(), expected.size()));
  }
}

// The lines must stand for the messages one to one. Empty lines after the
// last message are left over from editing, and a line missing at the end
// stands for an empty message; anything else would move messages, and is
// refused with the file's name, both counts, and where the lines went wrong,
// as a line diff aligns them: an edited line pairs with its message, so the
// last part of a split message is the line added.
TEST(GmdLineCount, MatchesTheMessages) {
  const std::string moved = "; keep one message per line, with <\\n> for a line break inside a message";
  std::string manyAdded;  // a line added after every third message of 16
  std::vector<std::string> sixteen;
  for (int i = 1; i <= 16; ++i) {
    sixteen.push_back(std::to_string(i));
    manyAdded += sixteen.back() + "\r\n" + (i % 3 == 0 ? "new\r\n" : "");
  }
  std::string farApart;  // the work of the alignment would exceed its bound
  for (int i = 0; i < 20000; ++i) farApart += "x\r\n";
  const struct {
    const char* name;
    std::vector<std::string> messages;
    std::string lines;  // the file after its mark
    std::vector<std::string> result;  // the messages imported, when there is no error
    std::string error;  // after the file's name
  } cases[] = {
      {"a line added", {"a", "b", "c", "d"}, "a\r\nnew\r\nb\r\nc\r\nd\r\n", {},
       "has 5 lines for 4 messages" + moved + ": line 2 was added"},
      {"a message split by a real line break", {"a", "b\nc", "d"}, "a\r\nb\r\nc\r\nd\r\n", {},
       "has 4 lines for 3 messages" + moved + ": line 3 was added"},
      {"an edited line and an added one", {"a", "b", "c", "d"}, "a\r\nB\r\nnew\r\nc\r\nd\r\n", {},
       "has 5 lines for 4 messages" + moved + ": line 3 was added"},
      {"a line removed", {"a", "b", "c", "d"}, "a\r\nb\r\nd\r\n", {},
       "has 3 lines for 4 messages" + moved + ": the line of message 3 (after line 2) is missing"},
      {"two lines removed", {"a", "b", "c", "d"}, "a\r\nd\r\n", {},
       "has 2 lines for 4 messages" + moved + ": the lines of messages 2 to 3 (after line 1) are missing"},
      {"the first line removed", {"a", "b", "c"}, "b\r\nc\r\n", {},
       "has 2 lines for 3 messages" + moved + ": the line of message 1 (before line 1) is missing"},
      {"added and removed lines", {"a", "b", "c", "d", "e", "f"}, "a\r\nx\r\nb\r\nd\r\ne\r\nf\r\ny\r\nz\r\n", {},
       "has 8 lines for 6 messages" + moved +
           ": line 2 was added, the line of message 3 (after line 3) is missing, lines 7 to 8 were added"},
      {"more places than are named", sixteen, manyAdded, {},
       "has 21 lines for 16 messages" + moved + ": line 4 was added, line 8 was added, line 12 was added, and 2 more"},
      {"an extra line of spaces", {"a"}, "a\r\n  \r\n", {}, "has 2 lines for 1 message" + moved + ": line 2 was added"},
      {"text after empty lines", {"a"}, "a\r\n\r\n\r\nb", {},
       "has 4 lines for 1 message" + moved + ": lines 2 to 4 were added"},
      {"a line for no message", {}, "x", {}, "has 1 line for 0 messages" + moved + ": line 1 was added"},
      // The empty line left pairs with the empty message.
      {"missing lines for messages that are not empty", {"a", "", "c"}, "a\r\n\r\n", {},
       "has 2 lines for 3 messages" + moved + ": the line of message 3 (after line 2) is missing"},
      {"too far apart to align", {"a"}, farApart, {}, "has 20000 lines for 1 message" + moved},
      {"empty lines after the last message", {"a", "b"}, "a\r\nB\r\n\r\n\n\r", {"a", "B"}, ""},
      {"no final line break", {"a", "b"}, "a\r\nB", {"a", "B"}, ""},
      {"missing lines for empty messages", {"a", "", ""}, "A\r\n", {"A", "", ""}, ""},
      {"the final empty line dropped", {"a", "b", ""}, "A\r\nb", {"A", "b", ""}, ""},
      {"no lines for empty messages", {"", ""}, "", {"", ""}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes gmd = test::GmdOf(c.messages);
    if (c.error.empty()) {
      EXPECT_EQ(Import(gmd, Marked(c.lines)), test::GmdOf(c.result));
    } else {
      EXPECT_EQ(test::ErrorOf([&] { Import(gmd, Marked(c.lines)); }), "Text file \"msg.txt\" " + c.error);
    }
  }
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
    EXPECT_EQ(test::ErrorOf([&] { Export(c.gmd); }), c.message);
  }
}

TEST(GmdImportFails, WithTheMessage) {
  const Bytes twoStrings = test::GmdOf({"a", "b"});
  const std::string kUtf16WithoutMark = "Text file \"msg.txt\" is UTF-16 without a byte-order mark; save it as UTF-8";
  const struct {
    const char* name;
    Bytes gmd;
    Bytes textFile;
    std::string message;
  } cases[] = {
      // Would be 2^31 empty strings.
      {"HugeStringCount", Gmd(0x7FFFFFFF, {}), Marked("a\r\n"), "GMD StringCount 2147483647 exceeds the data"},
      {"BadUtf8AfterMark", twoStrings, {0xEF, 0xBB, 0xBF, 'a', 0xFF}, kNoMappingMessage},
      {"Utf16OddByteCount", twoStrings, {0xFF, 0xFE, 'a'}, kNoMappingMessage},
      // Read as UTF-8 it would be "a": one line for two messages.
      {"Utf16LEWithoutMark", twoStrings, {'a', 0, '\r', 0, '\n', 0, 'b', 0, '\r', 0, '\n', 0}, kUtf16WithoutMark},
      {"Utf16BEWithoutMark", twoStrings, {0, 'a', 0, '\n', 0, 'b'}, kUtf16WithoutMark},
      // The name runs past the end of the data.
      {"HeaderPastTheEnd", Gmd(1, {}, 1000), Marked("a\r\n"), "Stream read error"},
      {"ShortHeader", {'G', 'M', 'D', 0, 1, 2, 3}, Marked("a\r\n"), "Stream read error"},
      {"NegativeNameLength", Gmd(1, {}, -5), Marked("a\r\n"), "GMD header out of range: strings at offset 36"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::ErrorOf([&] { GmdFromText(c.gmd, c.textFile, "msg.txt"); }), c.message);
  }
}

}  // namespace
}  // namespace korvath
