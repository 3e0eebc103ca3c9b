// Where produced bytes go: a buffer in memory or a file being written. The
// formats turn bytes into bytes through this, and never learn which it is.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "util/ByteBuffer.h"

namespace korvath {

class ByteSink {
 public:
  // Adds bytes at the end.
  virtual void Write(std::span<const uint8_t> bytes) = 0;
  void Write(std::string_view text) { Write({reinterpret_cast<const uint8_t*>(text.data()), text.size()}); }

 protected:
  ~ByteSink() = default;
};

// Appends to a buffer.
class BufferSink final : public ByteSink {
 public:
  explicit BufferSink(ByteBuffer& buffer) : buffer_(buffer) {}
  using ByteSink::Write;
  void Write(std::span<const uint8_t> bytes) override { buffer_.insert(buffer_.end(), bytes.begin(), bytes.end()); }

 private:
  ByteBuffer& buffer_;
};

}  // namespace korvath
