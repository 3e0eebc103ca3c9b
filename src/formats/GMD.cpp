#include "formats/GMD.h"

#include <cstdint>
#include <limits>

#include "util/Error.h"
#include "util/Platform.h"
#include "util/StreamHelper.h"
#include "util/Text.h"
#include "util/TextList.h"

namespace korvath {

namespace {

// Offsets in a GMD. Bytes 0 to 19 (magic and 16 uninterpreted bytes) are
// only ever copied.
constexpr int64_t kHeaderFieldsOffset = 20;   // LabelCount, the first of five Int32 fields
constexpr int64_t kStringBlockSizeOffset = 32;
constexpr int64_t kNameOffset = 40;           // NameLength bytes and a zero byte

// An export of a header whose strings run past the end of the data writes an
// empty line for each missing one. Every string present takes at least one
// byte, so more strings than remaining bytes plus this many can only be a
// damaged count; refusing it bounds the list and the text file.
constexpr int64_t kMaxStringsPastEnd = 65536;

struct TGMDHeader {
  int32_t LabelCount;       // offset 20; the label block is present when > 0
  int32_t StringCount;      // offset 24
  int32_t LabelBlockSize;   // offset 28; the last part of the label block
  int32_t StringBlockSize;  // offset 32; bytes of the string area
  int32_t NameLength;       // offset 36
};

// Reads the five fields and leaves the stream at the start of the string area.
TGMDHeader ReadHeader(TMemoryStream& Stream) {
  TFileLoader loader(Stream);
  TGMDHeader h;
  Stream.SetPosition(kHeaderFieldsOffset);
  loader.ReadInt32(h.LabelCount);
  loader.ReadInt32(h.StringCount);
  loader.ReadInt32(h.LabelBlockSize);
  loader.ReadInt32(h.StringBlockSize);
  loader.ReadInt32(h.NameLength);

  // The sizes of the name and of the label block are Int32 sums that wrap
  // around on overflow: computed in 64 bits, then narrowed explicitly.
  const auto nameSize = static_cast<int32_t>(int64_t{h.NameLength} + 1);
  const auto labelBlockSize =
      h.LabelCount > 0 ? static_cast<int32_t>(int64_t{h.LabelCount} * 32 + 2048 + h.LabelBlockSize) : 0;
  const int64_t stringAreaStart = kNameOffset + nameSize + labelBlockSize;
  // A start inside the fixed header would read the header as strings and have
  // the import overwrite its own strings with StringBlockSize.
  if (stringAreaStart < kNameOffset)
    throw Error("GMD header out of range: strings at offset " + std::to_string(stringAreaStart));
  Stream.SetPosition(stringAreaStart);
  return h;
}

}  // namespace

// One way each side: text that merely looks like a token is exported as it
// is. Picking the direction from a message's content would split such a
// message over two lines and shift every later message on the way back.
std::string EncodeLineBreaks(const std::string& Text) {
  return ReplaceAll(ReplaceAll(Text, "\n", "<\\n>"), "\r", "<\\r>");
}

std::string DecodeLineBreaks(const std::string& Text) {
  return ReplaceAll(ReplaceAll(Text, "<\\n>", "\n"), "<\\r>", "\r");
}

TByteBuffer GMDToText(TMemoryStream& Stream) {
  const TGMDHeader header = ReadHeader(Stream);
  if (header.StringCount > Stream.Remaining() + kMaxStringsPastEnd)
    throw Error("GMD StringCount " + std::to_string(header.StringCount) + " exceeds the data");

  TFileLoader loader(Stream);
  TTextList list;
  for (int32_t i = 0; i < header.StringCount; ++i) {
    // A string past the end of the data is empty.
    std::string text;
    if (Stream.Remaining() > 0) loader.ReadString(text);
    list.Add(EncodeLineBreaks(text));
  }
  return list.SaveToBytes();
}

void ExportGMD(TMemoryStream& Stream, const std::string& FileName) {
  const TByteBuffer text = GMDToText(Stream);
  platform::SaveFile(FileName, text.data(), text.size());
}

void ImportGMD(TMemoryStream& Source, TMemoryStream& Dest, const std::string& FileName) {
  const TGMDHeader header = ReadHeader(Source);
  TTextList list;
  list.LoadFromFile(FileName, header.StringCount > 0 ? static_cast<size_t>(header.StringCount) : 0);
  const int64_t stringAreaStart = Source.Position();

  // Header, name and label block arrive unchanged, with the old StringBlockSize.
  TFileLoader writer(Dest);
  writer.CopyBlock(Source, 0, stringAreaStart);
  // Lines past StringCount are ignored; a missing one fails with its index.
  for (int32_t i = 0; i < header.StringCount; ++i)
    writer.WriteString(DecodeLineBreaks(list.Get(i)), true);

  const int64_t StringBlockSize = Dest.Position() - stringAreaStart;
  if (StringBlockSize > std::numeric_limits<int32_t>::max())
    throw Error("GMD string area too large (" + std::to_string(StringBlockSize) + " bytes)");
  Dest.SetPosition(kStringBlockSizeOffset);
  writer.WriteInt32(static_cast<int32_t>(StringBlockSize));
}

}  // namespace korvath
