/*
 * Reads and writes little-endian integers and byte runs over memory that the caller owns. The
 * fixed-size reads go through ReadBytes, which checks the bounds and moves the offset, so a failed
 * read leaves the offset where it was. Returned spans are views into the input, not copies.
 */
#include "util/ByteReader.h"

#include <algorithm>
#include <cstring>

#include "util/Error.h"
#include "util/Text.h"

namespace korvath {

void ByteReader::Skip(size_t count) {
  if (count > Remaining()) throw Error(kReadErrorMessage);
  offset_ += count;
}

uint8_t ByteReader::ReadU8() { return ReadBytes(1)[0]; }

uint16_t ByteReader::ReadU16() {
  const auto b = ReadBytes(2);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

uint32_t ByteReader::ReadU32() {
  const auto b = ReadBytes(4);
  // Each byte is widened before its shift: as a promoted int, a top byte of 0x80 or more would
  // reach the sign bit.
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

std::span<const uint8_t> ByteReader::ReadBytes(size_t count) {
  // Comparing with what remains, rather than adding count to the offset, cannot overflow on a huge
  // count.
  if (count > Remaining()) throw Error(kReadErrorMessage);
  const auto bytes = data_.subspan(offset_, count);
  offset_ += count;
  return bytes;
}

std::span<const uint8_t> ByteReader::ReadZeroTerminated() {
  const auto rest = data_.subspan(std::min(offset_, data_.size()));
  const void* zero = rest.empty() ? nullptr : std::memchr(rest.data(), 0, rest.size());
  const size_t length = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - rest.data()) : rest.size();
  offset_ += length + (zero ? 1 : 0);
  return rest.first(length);
}

std::span<const uint8_t> ByteReader::ReadZeroTerminatedUtf8() {
  const std::span<const uint8_t> text = ReadZeroTerminated();
  // The offset has already moved past the text when this throws.
  if (!IsWellFormedUtf8(text)) throw Error(kNoMappingMessage);
  return text;
}

void ByteWriter::WriteU32(uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out_.push_back(static_cast<uint8_t>(value >> shift));
}

void ByteWriter::WriteBytes(std::span<const uint8_t> bytes) { Append(out_, bytes); }

void ByteWriter::WriteText(std::string_view text) {
  Append(out_, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

void ByteWriter::PutU32(size_t offset, uint32_t value) {
  // The first test keeps the subtraction from wrapping. In a buffer of 10 bytes, offset 6 is the
  // last accepted.
  if (offset > out_.size() || out_.size() - offset < 4) throw Error("Stream write error");
  for (int shift = 0; shift < 32; shift += 8) out_[offset++] = static_cast<uint8_t>(value >> shift);
}

}  // namespace korvath
