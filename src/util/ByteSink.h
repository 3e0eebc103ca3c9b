// Where produced bytes go: a buffer in memory or a file being written. The
// formats turn bytes into bytes through this, and never learn which it is.
#pragma once

#include <cstddef>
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

// Gathers small writes into pieces of about a megabyte for a sink that pays
// for each write (a file). Flush hands on what is gathered; whatever is left
// unflushed when it goes is dropped, as after a failure.
class GatheringSink final : public ByteSink {
 public:
  explicit GatheringSink(ByteSink& out) : out_(out) { pending_.reserve(kPiece); }
  using ByteSink::Write;
  void Write(std::span<const uint8_t> bytes) override {
    if (pending_.size() + bytes.size() > kPiece) Flush();
    if (bytes.size() >= kPiece) {
      out_.Write(bytes);
      return;
    }
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  }
  void Flush() {
    if (!pending_.empty()) out_.Write(pending_);
    pending_.clear();
  }

 private:
  static constexpr size_t kPiece = size_t{1} << 20;
  ByteSink& out_;
  ByteBuffer pending_;
};

}  // namespace korvath
