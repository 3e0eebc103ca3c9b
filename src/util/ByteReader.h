// Bounds-checked little-endian reading and writing of file bytes. Every
// integer of an archive, a texture, an image or a message file goes through
// these two classes; a read past the end fails with "Stream read error" before
// it touches memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "util/ByteBuffer.h"

namespace korvath {

inline constexpr const char* kReadErrorMessage = "Stream read error";

class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> data, size_t offset = 0) : data_(data), offset_(offset) {}

  size_t Offset() const { return offset_; }
  // Bytes between the offset and the end; 0 when the offset lies past the end.
  size_t Remaining() const { return offset_ < data_.size() ? data_.size() - offset_ : 0; }
  // Any offset may be set; reads from beyond the end fail.
  void Seek(size_t offset) { offset_ = offset; }
  void Skip(size_t count);

  uint8_t ReadU8();
  uint16_t ReadU16();
  uint32_t ReadU32();
  int32_t ReadI32() { return static_cast<int32_t>(ReadU32()); }
  // Exactly count bytes.
  std::span<const uint8_t> ReadBytes(size_t count);
  // The bytes up to the next zero byte, which is consumed but not returned, or
  // up to the end when there is none; nothing, and no error, at the end.
  std::span<const uint8_t> ReadZeroTerminated();
  // The same bytes, checked to be strict UTF-8 text (Text.h's decoding
  // message otherwise).
  std::span<const uint8_t> ReadZeroTerminatedUtf8();

 private:
  std::span<const uint8_t> data_;
  size_t offset_;
};

// Appends to a byte buffer; Put* overwrite bytes already written.
class ByteWriter {
 public:
  explicit ByteWriter(ByteBuffer& out) : out_(out) {}

  void WriteU8(uint8_t value) { out_.push_back(value); }
  void WriteU32(uint32_t value);
  void WriteBytes(std::span<const uint8_t> bytes);
  void WriteText(std::string_view text);
  void PutU32(size_t offset, uint32_t value);
  void PutI32(size_t offset, int32_t value) { PutU32(offset, static_cast<uint32_t>(value)); }

 private:
  ByteBuffer& out_;
};

}  // namespace korvath
