#include "formats/Gmd.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "util/ByteReader.h"
#include "util/Error.h"
#include "util/Text.h"
#include "util/TextList.h"

namespace korvath {

namespace {

// Offsets in a GMD. Bytes 0 to 19 (magic and 16 uninterpreted bytes) are
// only ever copied.
constexpr size_t kHeaderFieldsOffset = 20;  // LabelCount, the first of five Int32 fields
constexpr size_t kStringBlockSizeOffset = 32;
constexpr int64_t kNameOffset = 40;         // NameLength bytes and a zero byte

// An export of a header whose strings run past the end of the data writes an
// empty line for each missing one. Every string present takes at least one
// byte, so more strings than remaining bytes plus this many can only be a
// damaged count; refusing it bounds the list and the text file.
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

// A message is one line of the text file: its line breaks are written as the
// tokens <\n> and <\r> and turned back on import (WriteMessage). One way each side: text that
// merely looks like a token is exported as it is. Picking the direction from a
// message's content would split such a message over two lines and shift every
// later message on the way back.
void WriteMessageLine(TextFileWriter& file, std::span<const uint8_t> message) {
  size_t start = 0;
  for (size_t i = 0; i < message.size(); ++i) {
    if (message[i] != '\n' && message[i] != '\r') continue;
    file.Write(message.subspan(start, i - start));
    file.Write(message[i] == '\n' ? "<\\n>" : "<\\r>");
    start = i + 1;
  }
  file.Write(message.subspan(start));
  file.EndLine();
}

// A line of the text file as a message, its tokens turned back into line breaks.
void WriteMessage(ByteWriter& out, std::string_view line) {
  size_t start = 0;
  for (size_t at = line.find('<'); at != std::string_view::npos; at = line.find('<', at + 1)) {
    const std::string_view token = line.substr(at, 4);
    if (token != "<\\n>" && token != "<\\r>") continue;
    out.WriteText(line.substr(start, at - start));
    out.WriteU8(token == "<\\n>" ? '\n' : '\r');
    start = at + token.size();
    at = start - 1;
  }
  out.WriteText(line.substr(start));
}

}  // namespace

ByteBuffer GmdToText(std::span<const uint8_t> gmd) {
  const GmdHeader header = ReadHeader(gmd);
  ByteReader in(gmd, header.stringAreaStart);
  if (header.stringCount > static_cast<int64_t>(in.Remaining()) + kMaxStringsPastEnd)
    throw Error("GMD StringCount " + std::to_string(header.stringCount) + " exceeds the data");

  // A string past the end of the data is empty.
  TextFileWriter file(in.Remaining() + 2 * static_cast<size_t>(std::max(header.stringCount, 0)));
  for (int32_t i = 0; i < header.stringCount; ++i) WriteMessageLine(file, in.ReadZeroTerminatedUtf8());
  return std::move(file).Finish();
}

ByteBuffer GmdFromText(std::span<const uint8_t> gmd, std::span<const uint8_t> textFile) {
  const GmdHeader header = ReadHeader(gmd);
  // Lines past StringCount are not used, so they are not kept either.
  TextList list;
  list.LoadFromBytes(textFile, header.stringCount > 0 ? static_cast<size_t>(header.stringCount) : 0);

  // Header, name and label block arrive unchanged, with the old StringBlockSize.
  ByteBuffer out;
  ByteWriter writer(out);
  writer.WriteBytes(ByteReader(gmd).ReadBytes(header.stringAreaStart));
  // Lines past StringCount are ignored; a missing one fails with its index.
  for (int32_t i = 0; i < header.stringCount; ++i) {
    WriteMessage(writer, list.Get(i));
    writer.WriteU8(0);
  }

  const size_t stringBlockSize = out.size() - header.stringAreaStart;
  if (stringBlockSize > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw Error("GMD string area too large (" + std::to_string(stringBlockSize) + " bytes)");
  writer.PutI32(kStringBlockSizeOffset, static_cast<int32_t>(stringBlockSize));
  return out;
}

}  // namespace korvath
