// An entry's content as export and import take it: inflated whole by a worker
// when it is small enough to hold, else inflated piece by piece in its turn.
// Both forms give the same bytes and the same verdict on the stored stream,
// so that an entry is handled alike whichever form it comes in.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <span>
#include <utility>

#include "ops/OpenArchive.h"
#include "util/ByteBuffer.h"
#include "util/Compression.h"

namespace korvath {

class EntryContent {
 public:
  // Inflated whole, when its stored stream and its content have at most
  // `limit` bytes each; else none of it is held (TooLarge). The stored stream
  // is read into `stored`, which holds it afterwards (a worker's buffer, kept
  // from entry to entry). `reuse` is a buffer to fill, emptied first: a
  // worker that hands back the buffer of its last entry saves the system
  // making new pages for it. Fails when the stream does not lie within the
  // file, or the file cannot be read.
  EntryContent(Inflater& inflater, const OpenedArchive& archive, size_t i, size_t limit, ByteBuffer& stored,
               ByteBuffer reuse = {});
  // Inflated piece by piece, read from the file each time it is gone through.
  EntryContent(const OpenedArchive& archive, size_t i);

  // Larger than the limit it was inflated with: to be taken in pieces instead.
  bool TooLarge() const { return tooLarge_; }
  // The first bytes of the content (all of a whole one): enough to tell its
  // kind and extension.
  std::span<const uint8_t> Head() const { return whole_ ? std::span<const uint8_t>(*whole_) : head_; }

  // Gives every piece of the content to f (a whole content in one piece).
  template <typename F>
  void ForEachPiece(F&& f) {
    if (whole_) {
      f(std::span<const uint8_t>(*whole_));
      return;
    }
    InflateStream in = Stream();
    size_ = 0;
    for (std::span<const uint8_t> piece = Next(in); !piece.empty(); piece = Next(in)) {
      size_ += piece.size();
      f(piece);
    }
    Finish(in);
  }
  // The whole content, taken out of this object (after which only its size
  // and the verdicts below are left), or nothing when it has `limit` bytes or
  // more.
  std::optional<ByteBuffer> TakeWhole(uint64_t limit);
  // Hands back a whole content's buffer for reuse.
  ByteBuffer Release() { return whole_ ? std::move(*whole_) : ByteBuffer(); }

  // Known for a whole content, and for content in pieces once it has been
  // gone through: its size, whether its stored stream is one whole, sound
  // zlib stream of exactly ZSize bytes (which a rebuild may take over as it
  // is while the content stays the same), and the damage the inflation met,
  // after which the content ends.
  uint64_t Size() const { return size_; }
  bool StoredStreamReusable() const { return complete_ && consumed_ == range_.size && zsize_ > 0; }
  // The stream was one whole, sound zlib stream, and took these stored bytes.
  bool Complete() const { return complete_; }
  size_t Consumed() const { return consumed_; }
  const std::optional<StreamDamage>& InflateError() const { return damage_; }
  // Why the content cannot be taken for the entry's: its stream is damaged or
  // cut short. Nothing when it can.
  std::optional<std::string> Damage() const;

 private:
  // An inflater over the stored stream, from the file.
  InflateStream Stream() const { return InflateStream(archive_->Pieces(range_)); }
  std::span<const uint8_t> Next(InflateStream& in);
  void Finish(const InflateStream& in);

  const OpenedArchive* archive_;
  StoredRange range_;
  int32_t zsize_;
  std::optional<ByteBuffer> whole_;
  ByteBuffer head_;  // a copy, for content in pieces
  uint64_t size_ = 0;
  bool measured_ = false;  // size_ and the verdicts are known
  size_t consumed_ = 0;
  bool tooLarge_ = false, complete_ = false;
  std::optional<StreamDamage> damage_;
};

// An entry's one error, kept where a worker met it and raised in the entry's
// turn: a failure, before anything of the entry is written, or else the
// damage of its stored stream, after its output (which holds what was
// inflated before the damage).
class EntryError {
 public:
  void Fail(std::exception_ptr failure) {
    error_ = std::move(failure);
    failed_ = true;
  }
  void Damage(const EntryContent& content) {
    if (!failed_ && content.InflateError()) error_ = std::make_exception_ptr(*content.InflateError());
  }
  void RaiseFailure() const {
    if (failed_) std::rethrow_exception(error_);
  }
  void Raise() const {
    if (error_) std::rethrow_exception(error_);
  }
  bool Failed() const { return failed_; }

 private:
  std::exception_ptr error_;
  bool failed_ = false;
};

}  // namespace korvath
