// A growable in-memory byte buffer with a signed 64-bit size and position:
// the one stream type of the program. Typed reads and writes are in StreamHelper.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "util/ByteBuffer.h"
#include "util/Platform.h"

namespace korvath {

class TMemoryStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(const std::vector<uint8_t>& bytes) : data_(bytes.begin(), bytes.end()) {}
  explicit TMemoryStream(TByteBuffer bytes) : data_(std::move(bytes)) {}

  int64_t Size() const { return static_cast<int64_t>(view_ ? view_->Size : data_.size()); }
  int64_t Position() const { return position_; }
  void SetPosition(int64_t position) { position_ = position; }
  void Seek(int64_t delta) { position_ += delta; }
  // Bytes between the position and the end; 0 when the position lies outside.
  int64_t Remaining() const;

  // Reads up to count bytes, takes what is there and returns how many it read.
  int64_t Read(void* buffer, int64_t count);
  // Reads exactly count bytes or fails with "Stream read error" (reading nothing).
  void ReadBuffer(void* buffer, int64_t count);
  // Writes at the position, growing the buffer as needed.
  void Write(const void* buffer, int64_t count);
  // Copies count bytes from source's position (exact). A count of 0 or less copies
  // the whole of source from its first byte. Returns the number of bytes copied.
  int64_t CopyFrom(TMemoryStream& source, int64_t count);

  void Clear();
  // New bytes are zero.
  void SetSize(int64_t size);
  // New bytes are left as they come, for a buffer that is written next.
  void SetSizeForOverwrite(int64_t size);
  void Reserve(int64_t size) {
    Own();
    data_.reserve(static_cast<size_t>(size));
  }

  // Whole-file load and save through the platform layer; both fail with the
  // messages "Cannot open file ..." and "Cannot create file ...".
  void LoadFromFile(const std::string& path);
  void SaveToFile(const std::string& path) const;
  // Loads the file as a read-only view of it (a mapping where the platform has
  // one): for a large input that is mostly read, nothing is copied until the
  // first change, which copies the bytes into the stream's own buffer.
  void MapFromFile(const std::string& path);

  const uint8_t* Memory() const { return view_ ? view_->Data : data_.data(); }
  // For writing in place: a view is copied into the stream's own buffer first.
  uint8_t* Memory() {
    Own();
    return data_.data();
  }
  // A copy of the bytes, for comparisons.
  std::vector<uint8_t> Bytes() const {
    if (view_) return {view_->Data, view_->Data + view_->Size};
    return {data_.begin(), data_.end()};
  }

 private:
  // Turns a view into bytes of the stream's own.
  void Own();

  TByteBuffer data_;
  std::shared_ptr<const platform::TFileView> view_;  // when set, the bytes are the view's
  int64_t position_ = 0;
};

}  // namespace korvath
