// Where produced bytes go: a buffer in memory or a file being written. The
// formats turn bytes into bytes through this, and never learn which it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <exception>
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

// A sink whose bytes can be written over once written: a file, or a buffer.
class RewritableSink : public ByteSink {
 public:
  // Writes over bytes written before, from offset on.
  virtual void WriteAt(uint64_t offset, std::span<const uint8_t> bytes) = 0;

 protected:
  ~RewritableSink() = default;
};

// Appends to a buffer.
class BufferSink final : public ByteSink {
 public:
  explicit BufferSink(ByteBuffer& buffer) : buffer_(buffer) {}
  using ByteSink::Write;
  void Write(std::span<const uint8_t> bytes) override { Append(buffer_, bytes); }

 private:
  ByteBuffer& buffer_;
};

// Gathers small writes into pieces of up to a megabyte for a sink that pays
// for each write (a file); a large write goes through as it is, after what
// was gathered before it. What is gathered is handed on when the sink goes,
// so no byte can be left behind; only when it goes because of an exception
// (the file being written is given up) is it dropped. The sink it hands on
// to must keep a failure of its own rather than throw it from Write (as
// FileWriter does). The buffer it gathers in may be lent, so that one buffer
// serves file after file.
class GatheringSink final : public ByteSink {
 public:
  explicit GatheringSink(ByteSink& out) : out_(out), pending_(own_) { Start(); }
  GatheringSink(ByteSink& out, ByteBuffer& pending) : out_(out), pending_(pending) { Start(); }
  ~GatheringSink() {
    if (std::uncaught_exceptions() == 0) Flush();
  }
  GatheringSink(const GatheringSink&) = delete;
  GatheringSink& operator=(const GatheringSink&) = delete;
  using ByteSink::Write;
  void Write(std::span<const uint8_t> bytes) override {
    if (pending_.size() + bytes.size() > kPiece || bytes.size() >= kPassed) Flush();
    if (bytes.size() >= kPassed) {
      out_.Write(bytes);
      return;
    }
    Append(pending_, bytes);
  }
  void Flush() {
    if (!pending_.empty()) out_.Write(pending_);
    pending_.clear();
  }

 private:
  void Start() {
    pending_.clear();
    pending_.reserve(kPiece);
  }

  static constexpr size_t kPiece = size_t{1} << 20;
  // Copying more than this costs more than a write of its own.
  static constexpr size_t kPassed = size_t{64} << 10;
  ByteBuffer own_;
  ByteSink& out_;
  ByteBuffer& pending_;
};

}  // namespace korvath
