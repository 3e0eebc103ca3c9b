/*
 * Moves integers and text between a memory stream and the caller's variables through small byte
 * buffers, so the stored byte order does not depend on the machine. Sequential calls advance the
 * stream's position, and the offset variants wrap them in a save, a jump and a restore. Writes
 * return the position they end at, not the number of bytes written.
 */
#include "util/StreamHelper.h"

#include <utility>

#include <algorithm>
#include <vector>

#include "util/Text.h"

namespace korvath {

uint16_t TFileLoader::ReadUInt16(uint16_t& Value) {
  uint8_t b[2];
  S.ReadBuffer(b, 2);
  return Value = le16dec(b);
}

int32_t TFileLoader::ReadInt32(int32_t& Value) {
  uint8_t b[4];
  S.ReadBuffer(b, 4);
  // The bytes FE FF FF FF decode to 4294967294, which the cast turns into -2.
  return Value = static_cast<int32_t>(le32dec(b));
}

uint32_t TFileLoader::ReadUInt32(uint32_t& Value) {
  uint8_t b[4];
  S.ReadBuffer(b, 4);
  return Value = le32dec(b);
}

std::string& TFileLoader::ReadString(std::string& Value) {
  // The bytes up to the zero byte are consumed before they are decoded, so a
  // decoding failure leaves the position past the string.
  const int64_t remaining = S.Remaining();
  const uint8_t* start = remaining > 0 ? std::as_const(S).Memory() + S.Position() : nullptr;
  const uint8_t* end = start + remaining;
  const uint8_t* zero = std::find(start, end, uint8_t{0});
  // For the bytes 41 42 00 43 this moves 3 and decodes 2; without a zero byte it moves to the end.
  S.Seek(zero - start + (zero != end ? 1 : 0));
  Value = DecodeUtf8(start, static_cast<size_t>(zero - start));
  return Value;
}

std::string& TFileLoader::ReadString(std::string& Value, int32_t Count) {
  // A negative Count becomes 0 here, before the cast could turn it into a huge size.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max(Count, 0)));
  S.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  Value = DecodeUtf8(bytes.data(), bytes.size());
  return Value;
}

int64_t TFileLoader::WriteInt32(int32_t Value) {
  uint8_t b[4];
  le32enc(b, static_cast<uint32_t>(Value));
  S.Write(b, 4);
  return S.Position();
}

int64_t TFileLoader::WriteString(const std::string& Text, bool WriteTerminator) {
  S.Write(Text.data(), static_cast<int64_t>(Text.size()));
  // Without the terminator, a reader needs the byte count from elsewhere.
  if (WriteTerminator) {
    const uint8_t zero = 0;
    S.Write(&zero, 1);
  }
  return S.Position();
}

int32_t TFileLoader::ReadInt32At(int32_t& Value, int64_t Offset) {
  const int64_t saved = S.Position();
  S.SetPosition(Offset);
  ReadInt32(Value);
  S.SetPosition(saved);
  return Value;
}

std::string& TFileLoader::ReadStringAt(std::string& Value, int64_t Offset) {
  const int64_t saved = S.Position();
  S.SetPosition(Offset);
  ReadString(Value);
  S.SetPosition(saved);
  return Value;
}

std::string& TFileLoader::ReadStringAt(std::string& Value, int32_t Count, int64_t Offset) {
  const int64_t saved = S.Position();
  S.SetPosition(Offset);
  ReadString(Value, Count);
  S.SetPosition(saved);
  return Value;
}

int64_t TFileLoader::CopyBlock(TMemoryStream& Source, int64_t Offset, int64_t Count) {
  constexpr int64_t kChunk = 0xF000;
  // Source's position is not restored afterwards.
  Source.SetPosition(Offset);
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(std::max<int64_t>(Count, 0), kChunk)));
  // A Count of 150000 goes as 61440, 61440 and 27120; zero or less copies nothing.
  for (int64_t left = Count; left > 0;) {
    const int64_t n = std::min(left, kChunk);
    Source.ReadBuffer(buffer.data(), n);
    S.Write(buffer.data(), n);
    left -= n;
  }
  return Count;
}

}  // namespace korvath
