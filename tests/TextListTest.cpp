#include "util/TextList.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "TestUtil.h"
#include "util/Error.h"
#include "util/Text.h"

namespace korvath {
namespace {

using test::Bytes;
using Lines = std::vector<std::string>;

// The lines kept, read from the first (or the next unread) on.
Lines LinesOf(TextList& list) {
  Lines lines;
  for (int32_t i = 0; i < list.Count(); ++i) lines.emplace_back(list.NextLine());
  return lines;
}

Lines Load(const Bytes& bytes) {
  TextList list;
  list.LoadFromBytes(bytes);
  return LinesOf(list);
}

struct LoadCase {
  const char* name;
  Bytes file;
  Lines lines;
};

class TextListLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(TextListLoad, GivesTheLines) { EXPECT_EQ(Load(GetParam().file), GetParam().lines); }

INSTANTIATE_TEST_SUITE_P(
    Cases, TextListLoad,
    testing::Values(
        LoadCase{"EmptyFile", {}, {}},
        LoadCase{"Utf8MarkOnly", {0xEF, 0xBB, 0xBF}, {}},
        LoadCase{"Utf8MarkIsNotText", {0xEF, 0xBB, 0xBF, 'a', 0xC3, 0xA9}, {"a\xC3\xA9"}},
        // CR LF, lone CR, lone LF; the final break adds no line.
        LoadCase{"EveryBreak", test::ToBytes("a\r\nb\rc\nd\n"), {"a", "b", "c", "d"}},
        LoadCase{"CrBeforeCrLf", test::ToBytes("a\r\r\nb"), {"a", "", "b"}},
        LoadCase{"LfThenCrAreTwoBreaks", test::ToBytes("\n\r"), {"", ""}},
        LoadCase{"OnlyOneBreak", test::ToBytes("\r\n"), {""}},
        LoadCase{"NulEndsTheText", {'a', 0x00, 'b', '\r', '\n', 'c'}, {"a"}},
        LoadCase{"Utf16LE",
                 {0xFF, 0xFE,              // mark
                  'h', 0, 'i', 0,          // "hi"
                  '\r', 0, '\n', 0,        // CR LF
                  0xE9, 0x00,              // U+00E9
                  0x3D, 0xD8, 0x00, 0xDE,  // U+1F600 as a surrogate pair
                  '\n', 0},                // final LF
                 {"hi", "\xC3\xA9\xF0\x9F\x98\x80"}},
        LoadCase{"Utf16BE",
                 {0xFE, 0xFF,              // mark
                  0, 'h', 0, 'i',          // "hi"
                  0, '\r',                 // lone CR
                  0x20, 0xAC,              // U+20AC
                  0xD8, 0x3D, 0xDE, 0x00,  // U+1F600
                  0, 0, 0, 'x'},           // U+0000 ends the text
                 {"hi", "\xE2\x82\xAC\xF0\x9F\x98\x80"}},
        // Without a mark: UTF-8 when well formed...
        LoadCase{"UnmarkedUtf8", {'c', 'a', 'f', 0xC3, 0xA9, '\n', 0xE3, 0x81, 0x82}, {"caf\xC3\xA9", "\xE3\x81\x82"}},
        // ...else Windows-1252, whose unassigned bytes are the C1 controls.
        LoadCase{"UnmarkedWindows1252",
                 {0x80, 0x9F,                     // U+20AC U+0178
                  'c', 'a', 'f', 0xE9,            // "café"
                  0x81, 0x8D, 0x8F, 0x90, 0x9D},  // U+0081 U+008D U+008F U+0090 U+009D
                 {"\xE2\x82\xAC\xC5\xB8" "caf\xC3\xA9\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"}},
        LoadCase{"UnmarkedLoneLeadByte", {'a', 0xC3}, {"a\xC3\x83"}}),
    [](const auto& p) { return std::string(p.param.name); });

struct FailCase {
  const char* name;
  Bytes file;
};

class TextListLoadFails : public testing::TestWithParam<FailCase> {};

TEST_P(TextListLoadFails, WithNoMapping) {
  const Bytes kept = test::ToBytes("kept");
  TextList list;
  list.LoadFromBytes(kept);
  const Bytes& file = GetParam().file;
  try {
    list.LoadFromBytes(file);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), kNoMappingMessage);
  }
  EXPECT_EQ(LinesOf(list), Lines{"kept"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextListLoadFails,
    testing::Values(FailCase{"Utf8CutShort", {0xEF, 0xBB, 0xBF, 'a', 0xC3}},
                    FailCase{"Utf8EncodedSurrogate", {0xEF, 0xBB, 0xBF, 0xED, 0xA0, 0x80}},
                    // Even after U+0000: the whole file is decoded first.
                    FailCase{"Utf8BadAfterNul", {0xEF, 0xBB, 0xBF, 0x00, 0xFF}},
                    FailCase{"Utf16OddByteCount", {0xFF, 0xFE, 'a', 0, 'b'}},
                    FailCase{"Utf16HighSurrogateAtEnd", {0xFF, 0xFE, 'a', 0, 0x3D, 0xD8}},
                    FailCase{"Utf16LoneLowSurrogate", {0xFF, 0xFE, 0x00, 0xDE, 'a', 0}},
                    FailCase{"Utf16HighSurrogateThenLetter", {0xFE, 0xFF, 0xD8, 0x3D, 0, 'a'}}),
    [](const auto& p) { return std::string(p.param.name); });

// The same four lines, "a" to "d", in every encoding, with each kind of break
// and a U+0000 after them; only the first MaxLines are kept. A load after
// lines were read starts again from its own first line.
TEST(TextListMaxLines, KeepsOnlyTheLinesAskedFor) {
  const std::string text = std::string("a\r\nb\rc\nd\n\0e", 12);
  auto utf16 = [&](bool bigEndian) {
    Bytes file = bigEndian ? Bytes{0xFE, 0xFF} : Bytes{0xFF, 0xFE};
    for (const char c : text) {
      file.push_back(bigEndian ? 0 : static_cast<uint8_t>(c));
      file.push_back(bigEndian ? static_cast<uint8_t>(c) : 0);
    }
    return file;
  };
  Bytes marked = {0xEF, 0xBB, 0xBF};
  marked.insert(marked.end(), text.begin(), text.end());
  Bytes cp1252 = test::ToBytes(text);
  cp1252.push_back(0xE9);  // not UTF-8, after the U+0000
  const struct {
    const char* name;
    Bytes file;
  } files[] = {{"UTF-8 with mark", marked},
               {"unmarked UTF-8", test::ToBytes(text)},
               {"Windows-1252", cp1252},
               {"UTF-16LE", utf16(false)},
               {"UTF-16BE", utf16(true)}};
  const Lines all = {"a", "b", "c", "d"};
  const Bytes old = test::ToBytes("old\nolder");
  for (const auto& f : files) {
    for (const size_t maxLines : {size_t{0}, size_t{1}, size_t{2}, size_t{4}, size_t{5}, TextList::kAllLines}) {
      TextList list;
      list.LoadFromBytes(old);
      list.NextLine();
      list.LoadFromBytes(f.file, maxLines);
      EXPECT_EQ(LinesOf(list), Lines(all.begin(), all.begin() + std::min(maxLines, all.size())))
          << f.name << ", at most " << maxLines;
      EXPECT_EQ(list.LinesThroughLastText(), all.size()) << f.name << ", at most " << maxLines;
    }
  }
}

// The lines up to the last that holds text are counted over the whole text,
// also past the lines kept; empty lines at the end are not.
TEST(TextListMaxLines, CountsTheLinesThroughTheLastText) {
  const Bytes utf16 = {0xFF, 0xFE, 'a', 0, '\r', 0, '\n', 0, 'b', 0, '\r', 0, '\n', 0, '\r', 0};
  const struct {
    const char* name;
    Bytes file;
    size_t maxLines;
    size_t lines;
  } cases[] = {
      {"empty", {}, 1, 0},
      {"only breaks", test::ToBytes("\r\n\n\r"), 0, 0},
      {"empty lines at the end", test::ToBytes("a\r\n\r\n\n"), 1, 1},
      {"a CR LF ends the lines kept", test::ToBytes("a\r\nb"), 1, 2},
      {"text after empty lines", test::ToBytes("\r\n\r\nb\r\n\r\n"), 0, 3},
      {"spaces are text", test::ToBytes("a\n \n\n"), 1, 2},
      {"an empty line kept, text after it", test::ToBytes("\n\nc"), 2, 3},
      {"text only in the lines kept", test::ToBytes("a\nb\n\n"), TextList::kAllLines, 2},
      {"U+0000 ends the text", {'a', '\n', 0, 'b'}, 1, 1},
      {"UTF-16, CR LF at the end of the lines kept", utf16, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextList list;
    list.LoadFromBytes(c.file, c.maxLines);
    EXPECT_EQ(list.LinesThroughLastText(), c.lines);
  }
}

// The lines kept come to what reading them gives, counted without decoding
// them: their UTF-8 bytes and how often a string occurs in them, the lines
// past those kept left out. A line read into a buffer goes after what the
// buffer holds.
TEST(TextListMaxLines, CountsWhatTheLinesKeptComeTo) {
  const std::u16string_view text = u"\u00E9<x>\u20AC<x>\r\n<x\nx>\r\n";
  const struct {
    const char* name;
    Bytes file;
  } files[] = {{"UTF-8", test::ToBytes("\xEF\xBB\xBF\xC3\xA9<x>\xE2\x82\xAC<x>\r\n<x\nx>\r\n")},
               {"UTF-16LE", test::Utf16(text, false)},
               {"UTF-16BE", test::Utf16(text, true)},
               {"Windows-1252", test::ToBytes("\xE9<x>\x80<x>\r\n<x\nx>\r\n")}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    TextList list;
    list.LoadFromBytes(f.file, 2);
    EXPECT_EQ(list.Utf8Size(), 13u);
    EXPECT_EQ(list.Occurrences("<x>"), 2u);
    EXPECT_EQ(list.Occurrences("x"), 3u);
    ByteBuffer out = {'!'};
    list.AppendNextLine(out);
    EXPECT_EQ(std::string(out.begin(), out.end()), "!\xC3\xA9<x>\xE2\x82\xAC<x>");
    EXPECT_EQ(list.NextLine(), "<x");
  }
}

TEST(TextListMaxLines, FaultPastTheLinesStillFails) {
  const Bytes files[] = {{0xEF, 0xBB, 0xBF, 'a', '\n', 'b', '\n', 0xC3},  // UTF-8 cut short
                         {0xFF, 0xFE, 'a', 0, '\n', 0, 0x00, 0xDE},       // lone low surrogate
                         {0xFE, 0xFF, 0, 'a', 0, '\n', 0}};               // odd byte count
  for (const Bytes& file : files) {
    TextList list;
    EXPECT_EQ(test::ErrorOf([&] { list.LoadFromBytes(file, 1); }), kNoMappingMessage);
  }
}

// Reading past the lines kept fails with the index of the line asked for,
// also where the file goes on past maxLines.
TEST(TextListNextLine, PastTheLastLineFailsWithItsIndex) {
  const struct {
    const char* name;
    std::string file;
    size_t maxLines;
    Lines lines;
  } cases[] = {
      {"every line", "a\r\nb\r\n", TextList::kAllLines, {"a", "b"}},
      {"lines past maxLines", "a\nb\nc", 1, {"a"}},
      {"no lines", "", TextList::kAllLines, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = test::ToBytes(c.file);
    TextList list;
    list.LoadFromBytes(file, c.maxLines);
    EXPECT_EQ(LinesOf(list), c.lines);
    EXPECT_EQ(test::ErrorOf([&] { list.NextLine(); }), "List index out of bounds (" + std::to_string(c.lines.size()) + ")");
  }
}

Bytes Written(const std::vector<Lines>& lines) {
  ByteBuffer bytes;
  BufferSink sink(bytes);
  GatheringSink gathered(sink);  // as for a file
  TextFileWriter file(gathered);
  for (const Lines& parts : lines) {
    for (const std::string& part : parts) file.Write(part);
    file.EndLine();
  }
  gathered.Flush();
  return Bytes(bytes.begin(), bytes.end());
}

TEST(TextFileWriter, Utf8WithMarkAndCrLfAfterEveryLine) {
  EXPECT_EQ(Written({}), (Bytes{0xEF, 0xBB, 0xBF}));
  EXPECT_EQ(Written({{"a"}, {"\xC3", "\xA9"}, {}}), (Bytes{0xEF, 0xBB, 0xBF,        // mark
                                                          'a', '\r', '\n',         // "a"
                                                          0xC3, 0xA9, '\r', '\n',  // U+00E9 in two parts
                                                          '\r', '\n'}));           // ""
}

// Written through a sink that gathers parts into blocks of a megabyte: parts
// that fill a block to its end, cross into the next, are larger than a block
// or large enough to be passed on as they are reach the end sink whole and
// in order.
TEST(TextFileWriter, PartsAcrossBlocksKeepTheirOrder) {
  constexpr size_t kBlock = size_t{1} << 20;
  const auto part = [](size_t size, uint8_t seed) {
    const Bytes b = test::Pattern(size, seed);
    return std::string(b.begin(), b.end());
  };
  const std::vector<Lines> lines = {
      {part(kBlock - 3, 1)},                        // with the mark, fills the first block to its end
      {part(kBlock - 3, 2), "xyz"},                 // "xyz" does not fit in what is left of a block
      {part(10, 3), part(kBlock, 4), part(10, 5)},  // a part of exactly a block, between small ones
      {part(3 * kBlock + 1, 6)},                    // larger than a block
      {"ab", part(100 << 10, 7), "cd"},             // large enough to go through as it is, between small ones
      {},
  };
  Bytes expected = {0xEF, 0xBB, 0xBF};
  for (const Lines& parts : lines) {
    for (const std::string& p : parts) expected.insert(expected.end(), p.begin(), p.end());
    expected.insert(expected.end(), {'\r', '\n'});
  }
  EXPECT_EQ(Written(lines), expected);
}

TEST(TextFileWriter, ReadsBackAsTheSameLines) {
  test::TempDir dir;
  const std::string path = dir / "list.txt";
  test::WriteFileBytes(path, Written({{}, {"one"}, {"\xE3\x81\x82"}, {}}));
  EXPECT_EQ(Load(test::ReadFileBytes(path)), (Lines{"", "one", "\xE3\x81\x82", ""}));
}

}  // namespace
}  // namespace korvath
