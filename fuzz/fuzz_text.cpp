// The text decoders: strict UTF-8 and text files in any of their encodings.
// Lines that load are written to a text file and load from it unchanged.
#include <algorithm>
#include <string>
#include <vector>

#include "FuzzUtil.h"
#include "util/Text.h"
#include "util/TextList.h"

using namespace korvath;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Succeeds([&] { DecodeUtf8({data, size}); });
  TextList list;
  if (!fuzz::Succeeds([&] { list.LoadFromBytes({data, size}); })) return 0;
  std::vector<std::string> lines;
  for (int32_t i = 0; i < list.Count(); ++i) lines.emplace_back(list.NextLine());
  fuzz::Require(!fuzz::Succeeds([&] { list.NextLine(); }), "no line past the count");
  // What the lines come to, counted undecoded, is what they decode to.
  uint64_t utf8Size = 0, tokens = 0;
  for (const std::string& line : lines) {
    utf8Size += line.size();
    for (size_t at = line.find("<\\n>"); at != std::string::npos; at = line.find("<\\n>", at + 4)) ++tokens;
  }
  fuzz::Require(list.Utf8Size() == utf8Size, "the lines' UTF-8 size as they decode");
  fuzz::Require(list.Occurrences("<\\n>") == tokens, "a string's occurrences as in the decoded lines");
  // Any count of lines asked for gives the first lines of the whole list.
  const size_t maxLines = size > 0 ? data[size - 1] % 8 : 0;
  TextList some;
  some.LoadFromBytes({data, size}, maxLines);
  fuzz::Require(static_cast<size_t>(some.Count()) == std::min(maxLines, lines.size()),
                "as many lines as asked for, or all there are");
  // Read into a buffer, each after the last, or on their own.
  ByteBuffer appended;
  std::string expected;
  for (int32_t i = 0; i < some.Count(); ++i) {
    const std::string& line = lines[static_cast<size_t>(i)];
    if (i % 2 == 0) {
      fuzz::Require(some.NextLine() == line, "the first lines alone load as in the whole list");
    } else {
      some.AppendNextLine(appended);
      expected += line;
    }
  }
  fuzz::Require(std::string(appended.begin(), appended.end()) == expected, "lines read into a buffer follow each other");
  ByteBuffer written;
  BufferSink sink(written);
  TextFileWriter file(sink);
  for (const std::string& line : lines) {
    file.Write(line);
    file.EndLine();
  }
  TextList again;
  again.LoadFromBytes(written);
  fuzz::Require(static_cast<size_t>(again.Count()) == lines.size(), "written lines load back as many");
  for (const std::string& line : lines)
    fuzz::Require(again.NextLine() == line, "written lines load back the same");
  return 0;
}
