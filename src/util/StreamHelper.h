// TFileLoader: typed little-endian and UTF-8 reads and writes on one memory
// stream, with the stream's own position as the cursor. It holds only a
// reference to its stream, so it is cheap to make wherever one is needed.
//
// Each read stores its value in the caller's variable and returns it. A failed
// string read leaves the variable unchanged. Exact reads fail with
// "Stream read error"; bytes that are not well-formed UTF-8 fail with the
// decoding message of Text.h.
#pragma once

#include <cstdint>
#include <string>

#include "util/MemoryStream.h"

namespace korvath {

class TFileLoader {
 public:
  explicit TFileLoader(TMemoryStream& stream) : S(stream) {}

  uint16_t ReadUInt16(uint16_t& Value);
  int32_t ReadInt32(int32_t& Value);
  uint32_t ReadUInt32(uint32_t& Value);
  // Zero-terminated: reads up to and including the first zero byte, or to the end.
  std::string& ReadString(std::string& Value);
  // Counted: exactly Count bytes, all decoded (zero bytes become U+0000).
  std::string& ReadString(std::string& Value, int32_t Count);

  int64_t WriteInt32(int32_t Value);
  int64_t WriteString(const std::string& Text, bool WriteTerminator);

  // Reads at Offset that put the position back afterwards. When the read
  // fails the position stays wherever the failed read left it.
  int32_t ReadInt32At(int32_t& Value, int64_t Offset);
  std::string& ReadStringAt(std::string& Value, int64_t Offset);
  std::string& ReadStringAt(std::string& Value, int32_t Count, int64_t Offset);

  // Copies Count bytes of Source from Offset to this stream's position, in
  // chunks of at most 61440 bytes. Chunks copied before a short one stay written.
  int64_t CopyBlock(TMemoryStream& Source, int64_t Offset, int64_t Count);

 private:
  TMemoryStream& S;
};

// Alignment-free little-endian access to raw bytes.
inline uint16_t le16dec(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t le32dec(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void le32enc(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace korvath
