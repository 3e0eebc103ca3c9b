#include "formats/Gmd.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "formats/Arc.h"
#include "util/ByteReader.h"
#include "util/Error.h"
#include "util/LineDiff.h"
#include "util/Text.h"
#include "util/TextList.h"

namespace korvath {

static_assert(kGmdSizeLimit == uint64_t{kSizeFieldMask} + 1, "a GMD is smaller than its entry's record can tell");

namespace {

// Offsets in a GMD. Bytes 0 to 19 (magic and 16 uninterpreted bytes) are
// only ever copied.
constexpr size_t kHeaderFieldsOffset = 20;  // LabelCount, the first of five Int32 fields
constexpr size_t kStringCountOffset = 24;
constexpr size_t kStringBlockSizeOffset = 32;
constexpr int64_t kNameOffset = 40;         // NameLength bytes and a zero byte

// Strings past the end of the data are empty: the export writes an empty
// line for each. At most this many are taken (CheckStringCount).
constexpr int64_t kMaxStringsPastEnd = 65536;

struct GmdHeader {
  int32_t labelCount;       // +20; the label block is present when > 0
  int32_t stringCount;      // +24
  int32_t labelBlockSize;   // +28; the last part of the label block
  int32_t stringBlockSize;  // +32; bytes of the string area
  int32_t nameLength;       // +36
  size_t stringAreaStart;   // where the strings begin
};

GmdHeader ReadHeader(std::span<const uint8_t> gmd) {
  ByteReader in(gmd, kHeaderFieldsOffset);
  GmdHeader h;
  h.labelCount = in.ReadI32();
  h.stringCount = in.ReadI32();
  h.labelBlockSize = in.ReadI32();
  h.stringBlockSize = in.ReadI32();
  h.nameLength = in.ReadI32();

  // The sizes of the name and of the label block are Int32 sums that wrap
  // around on overflow: computed in 64 bits, then narrowed explicitly.
  const auto nameSize = static_cast<int32_t>(int64_t{h.nameLength} + 1);
  const auto labelBlockSize =
      h.labelCount > 0 ? static_cast<int32_t>(int64_t{h.labelCount} * 32 + 2048 + h.labelBlockSize) : 0;
  const int64_t start = kNameOffset + nameSize + labelBlockSize;
  // A start inside the fixed header would read the header as strings and have
  // the import overwrite its own strings with StringBlockSize.
  if (start < kNameOffset) throw Error("GMD header out of range: strings at offset " + std::to_string(start));
  h.stringAreaStart = static_cast<size_t>(start);
  return h;
}

// Every string present takes at least one byte, so more strings than the
// bytes from `strings` on plus kMaxStringsPastEnd can only be a damaged
// count; refusing it bounds the lines of the export and the strings of the
// import.
void CheckStringCount(const GmdHeader& header, const ByteReader& strings) {
  if (header.stringCount > static_cast<int64_t>(strings.Remaining()) + kMaxStringsPastEnd)
    throw Error("GMD StringCount " + std::to_string(header.stringCount) + " exceeds the data");
}

// The bytes of a message as text, unchecked.
std::string_view ByteText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Where the first line feed or carriage return at or after `from` is; the
// size when there is none. Eight bytes at a time: a word holds one when one
// of its bytes, xor'ed with it, is zero.
size_t NextLineBreak(std::span<const uint8_t> message, size_t from) {
  constexpr uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  const auto hasZeroByte = [](uint64_t w) { return (w - kOnes) & ~w & kHighs; };
  for (uint64_t word; message.size() - from >= 8; from += 8) {
    std::memcpy(&word, message.data() + from, 8);
    if (hasZeroByte(word ^ ('\n' * kOnes)) | hasZeroByte(word ^ ('\r' * kOnes))) break;
  }
  while (from < message.size() && message[from] != '\n' && message[from] != '\r') ++from;
  return from;
}

// A message as one line of the text file: its bytes, with each line feed and
// carriage return as the tokens <\n> and <\r>, handed to `part` piece by
// piece. One way only: text that merely looks like a token is written as it
// is, so that a message never takes two lines.
template <typename Part>
void ForEachLinePart(std::span<const uint8_t> message, Part part) {
  size_t start = 0;
  for (size_t i = 0; i < message.size(); ++i) {
    i = NextLineBreak(message, i);
    if (i == message.size()) break;
    part(ByteText(message.subspan(start, i - start)));
    part(message[i] == '\n' ? std::string_view("<\\n>") : std::string_view("<\\r>"));
    start = i + 1;
  }
  part(ByteText(message.subspan(start)));
}

// Whether a line of the text file is exactly what the export writes for a
// message: then the message has not been edited.
bool IsLineOf(std::span<const uint8_t> message, std::string_view line) {
  // A line holds no line break, so a line of the message's own length is its
  // line only when it holds the same bytes; a shorter one never is.
  if (line.size() <= message.size())
    return line.size() == message.size() && (line.empty() || std::memcmp(line.data(), message.data(), line.size()) == 0);
  bool same = true;
  ForEachLinePart(message, [&](std::string_view part) {
    same = same && line.starts_with(part);
    if (same) line.remove_prefix(part.size());
  });
  return same && line.empty();
}

// A line of the text file as its message, in place: its tokens turned back
// into line breaks. Gives the message's length, at most the line's.
size_t LineToMessage(std::span<uint8_t> line) {
  const std::string_view text = ByteText(line);
  size_t from = 0, to = 0;  // what is read next, and where it goes
  const auto keep = [&](size_t end) {
    std::memmove(line.data() + to, line.data() + from, end - from);
    to += end - from;
  };
  for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    const std::string_view token = text.substr(at, 4);
    if (token != "<\\n>" && token != "<\\r>") continue;
    keep(at);
    line[to++] = token == "<\\n>" ? '\n' : '\r';
    from = at + token.size();
    at = from - 1;
  }
  keep(line.size());
  return to;
}

std::string Counted(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The search for where the lines went wrong gives up past this many steps,
// and is not begun for more lines than this, whose hashes it would hold; the
// message then gives the counts alone. At most kPlacesNamed places are named.
constexpr uint64_t kMaxAlignSteps = 200'000'000;
constexpr size_t kMaxAlignLines = size_t{1} << 22;
constexpr size_t kPlacesNamed = 3;

// The hash of each of the first `count` messages' lines as the export writes
// them.
std::vector<uint64_t> MessageLineHashes(std::span<const uint8_t> gmd, const GmdHeader& header, size_t count) {
  std::vector<uint64_t> hashes;
  hashes.reserve(count);
  ByteReader stored(gmd, header.stringAreaStart);
  for (size_t i = 0; i < count; ++i) {
    LineHash hash;
    ForEachLinePart(stored.ReadZeroTerminated(), [&](std::string_view part) { hash.Add(part); });
    hashes.push_back(hash.Value());
  }
  return hashes;
}

// The count of messages up to and including the last that is not empty.
size_t MessagesThroughLastText(std::span<const uint8_t> gmd, const GmdHeader& header, size_t messages) {
  ByteReader stored(gmd, header.stringAreaStart);
  size_t through = 0;
  for (size_t i = 0; i < messages && stored.Remaining() > 0; ++i)
    if (!stored.ReadZeroTerminated().empty()) through = i + 1;
  return through;
}

// One place where the lines went wrong: a stretch of the file's lines aligned
// with a stretch of messages, its edited lines paired with their messages in
// order and the rest named. Lines and messages count from 1 here.
std::string Place(const DiffStretch& s) {
  const size_t lines = s.aTo - s.aFrom, messages = s.bTo - s.bFrom, paired = std::min(lines, messages);
  const auto range = [](size_t first, size_t last) {
    return first == last ? std::to_string(first) : std::to_string(first) + " to " + std::to_string(last);
  };
  if (lines > messages) {
    const size_t first = s.aFrom + paired + 1;
    return (lines - paired == 1 ? "line " : "lines ") + range(first, s.aTo) +
           (lines - paired == 1 ? " was added" : " were added");
  }
  const size_t after = s.aFrom + paired;  // the line before the place, 0 at the start
  const std::string where = after == 0 ? "(before line 1)" : "(after line " + std::to_string(after) + ")";
  return (messages - paired == 1 ? "the line of message " : "the lines of messages ") +
         range(s.bFrom + paired + 1, s.bTo) + " " + where + (messages - paired == 1 ? " is missing" : " are missing");
}

// Where the first `lines` lines of the text file part from the lines the
// export writes for the messages, found as a line diff finds them: "line 37
// was added, the line of message 12 (after line 11) is missing, and 2 more".
// Lines missing at the end stand for empty messages, so when the file is
// short only the messages up to the last that is not empty are aligned.
// Empty when the lines are too many or the search would take too long.
std::string WhereLinesDiffer(std::span<const uint8_t> gmd, const GmdHeader& header, std::span<const uint8_t> textFile,
                             size_t lines, size_t messages) {
  const size_t aligned = lines > messages ? messages : MessagesThroughLastText(gmd, header, messages);
  // Every line over or under the count is an edit at least: the steps are at
  // least the lines of both times that many.
  const size_t both = lines + aligned, apart = std::max(lines, aligned) - std::min(lines, aligned);
  if (both > kMaxAlignLines || uint64_t{both} * apart > kMaxAlignSteps) return {};

  // The lines are read again, as many as are aligned.
  TextList list;
  list.LoadFromBytes(textFile, lines);
  std::vector<uint64_t> lineHashes;
  lineHashes.reserve(lines);
  for (int32_t i = 0; i < list.Count(); ++i) {
    LineHash hash;
    hash.Add(list.NextLine());
    lineHashes.push_back(hash.Value());
  }
  const auto stretches = DiffLines(lineHashes, MessageLineHashes(gmd, header, aligned), kMaxAlignSteps);
  if (!stretches) return {};

  std::string places;
  size_t named = 0, more = 0;
  for (const DiffStretch& s : *stretches) {
    if (s.aTo - s.aFrom == s.bTo - s.bFrom) continue;  // edited lines only
    if (named == kPlacesNamed) {
      ++more;
      continue;
    }
    places += (named++ == 0 ? "" : ", ") + Place(s);
  }
  if (more > 0) places += ", and " + std::to_string(more) + " more";
  return places;
}

// A text file whose lines do not match the messages one to one: adding a
// line, or a real line break inside a message, would move every later
// message by one. `lines` lines of the file stand against the messages; the
// message names where they went wrong when that can be found in time.
Error LineCountError(std::span<const uint8_t> gmd, const GmdHeader& header, std::span<const uint8_t> textFile,
                     const std::string& textName, size_t lines, size_t messages) {
  std::string text = "Text file \"" + textName + "\" has " + Counted(lines, "line", "lines") + " for " +
                     Counted(messages, "message", "messages") +
                     "; keep one message per line, with <\\n> for a line break inside a message";
  if (const std::string places = WhereLinesDiffer(gmd, header, textFile, lines, messages); !places.empty())
    text += ": " + places;
  return Error(text);
}

// A text whose messages make a GMD of `size` bytes or more, which its entry
// cannot hold.
Error TooLargeError(const std::string& textName, uint64_t size, uint64_t sizeLimit) {
  return Error("Text file \"" + textName + "\" makes a message file of " + std::to_string(size) +
               " bytes or more, too large for its entry, which holds less than " + SizeText(sizeLimit) +
               "; shorten its messages");
}

}  // namespace

void GmdToText(std::span<const uint8_t> gmd, ByteSink& out) {
  const GmdHeader header = ReadHeader(gmd);
  ByteReader in(gmd, header.stringAreaStart);
  CheckStringCount(header, in);

  // A string past the end of the data is empty.
  TextFileWriter file(out);
  for (int32_t i = 0; i < header.stringCount; ++i) {
    ForEachLinePart(in.ReadZeroTerminatedUtf8(), [&](std::string_view part) { file.Write(part); });
    file.EndLine();
  }
}

ByteBuffer GmdFromText(std::span<const uint8_t> gmd, std::span<const uint8_t> textFile, const std::string& textName,
                       uint64_t sizeLimit) {
  const GmdHeader header = ReadHeader(gmd);
  const size_t messages = static_cast<size_t>(std::max(header.stringCount, 0));
  // Read as UTF-8, it would end at its first zero byte: a line count that
  // says nothing of the cause, or worse, messages cut to their first letter.
  if (IsUtf16WithoutMark(textFile))
    throw Error("Text file \"" + textName + "\" is UTF-16 without a byte-order mark; save it as UTF-8");
  // Only the lines that stand for messages are kept, and read one by one as
  // their messages come; the rest are counted.
  TextList list;
  list.LoadFromBytes(textFile, messages);
  // Empty lines after the last message are left over from editing.
  if (list.LinesThroughLastText() > messages)
    throw LineCountError(gmd, header, textFile, textName, list.LinesThroughLastText(), messages);

  // Header, name and label block must be there to be kept.
  if (header.stringAreaStart > gmd.size()) throw Error(kReadErrorMessage);
  ByteReader stored(gmd, header.stringAreaStart);
  CheckStringCount(header, stored);
  // The lines come to their text in UTF-8 at the least, each token one byte
  // (an unedited line gives back its message, which is never shorter): a text
  // too large for the entry is refused before any of it is decoded.
  const uint64_t text = list.Utf8Size();
  const uint64_t least = header.stringAreaStart + text - 3 * (list.Occurrences("<\\n>") + list.Occurrences("<\\r>"));
  if (least >= sizeLimit) throw TooLargeError(textName, least, sizeLimit);

  // Header, name and label block as they are stored, then each line decoded
  // at the end and turned into its message there, or replaced by the
  // message's own bytes where it is what the export writes for it, also
  // where they hold text that looks like a token. Neither is longer than the
  // line, so the room taken at once holds the GMD to its end.
  ByteBuffer out;
  out.reserve(static_cast<size_t>(text) + messages + gmd.size());
  Append(out, gmd.first(header.stringAreaStart));
  const auto lines = static_cast<size_t>(list.Count());
  bool edited = false;
  for (size_t i = 0; i < messages; ++i) {
    // Strings past the end of the data are empty, as the export has them.
    const std::span<const uint8_t> message = stored.ReadZeroTerminated();
    if (i >= lines) {
      // A line missing at the end stands for an empty message; an editor
      // may have dropped it with the final line break.
      if (!message.empty()) throw LineCountError(gmd, header, textFile, textName, lines, messages);
    } else {
      const size_t start = out.size();
      list.AppendNextLine(out);
      const std::span<uint8_t> line = std::span(out).subspan(start);
      if (IsLineOf(message, ByteText(line))) {
        out.resize(start);
        Append(out, message);
      } else {
        out.resize(start + LineToMessage(line));
        edited = true;
      }
    }
    out.push_back(0);
  }
  // Nothing edited: the GMD stays as it is stored, byte for byte, also where
  // its last strings lack their zero bytes.
  if (!edited) {
    ByteBuffer().swap(out);
    if (gmd.size() >= sizeLimit) throw TooLargeError(textName, gmd.size(), sizeLimit);
    return ByteBuffer(gmd.begin(), gmd.end());
  }

  const size_t stringBlockSize = out.size() - header.stringAreaStart;
  if (stringBlockSize > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw Error("GMD string area too large (" + std::to_string(stringBlockSize) + " bytes)");
  ByteWriter(out).PutI32(kStringBlockSizeOffset, static_cast<int32_t>(stringBlockSize));
  // Whatever the GMD holds after its last string follows the new strings.
  Append(out, stored.ReadBytes(stored.Remaining()));
  if (out.size() >= sizeLimit) throw TooLargeError(textName, out.size(), sizeLimit);
  return out;
}

std::string DescribeMessages(std::span<const uint8_t> gmd) {
  if (gmd.size() < kStringCountOffset + 4) return {};
  const int32_t count = ByteReader(gmd, kStringCountOffset).ReadI32();
  return Counted(static_cast<size_t>(std::max(count, 0)), "message", "messages");
}

}  // namespace korvath
