/*
 * Reads and writes bytes at a position that moves along, over either the stream's own buffer or a
 * read-only view of a file. Reading leaves a view in place; changing the bytes first goes through
 * Own, which copies them and drops the view. The position is not checked when set, so each
 * operation deals with one outside the data.
 */
#include "util/MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "util/Error.h"
#include "util/Platform.h"

namespace korvath {

int64_t TMemoryStream::Remaining() const {
  if (position_ < 0 || position_ >= Size()) return 0;
  return Size() - position_;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  const int64_t n = std::min(std::max<int64_t>(count, 0), Remaining());
  if (n > 0) {
    // The const Memory is chosen on purpose: the other overload would copy a whole view just to
    // read from it.
    std::memcpy(buffer, std::as_const(*this).Memory() + position_, static_cast<size_t>(n));
    position_ += n;
  }
  return n;
}

void TMemoryStream::ReadBuffer(void* buffer, int64_t count) {
  if (count < 0 || Remaining() < count) throw Error("Stream read error");
  Read(buffer, count);
}

void TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return;
  if (position_ < 0) throw Error("Stream write error");
  // Must come before the resize, which works on data_ alone.
  Own();
  const int64_t end = position_ + count;
  if (end > Size()) {
    // A gap between the old end and the position reads as zeros.
    const int64_t oldSize = Size();
    // With 4 bytes and position 6, writing 2 resizes to 8 and zeroes bytes 4 and 5.
    data_.resize(static_cast<size_t>(end));
    if (position_ > oldSize) std::fill(data_.begin() + oldSize, data_.begin() + position_, uint8_t{0});
  }
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
}

int64_t TMemoryStream::CopyFrom(TMemoryStream& source, int64_t count) {
  if (count <= 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  if (source.Remaining() < count) throw Error("Stream read error");
  // The source may be this very stream: copy out first, the buffer may move.
  if (&source == this) {
    const uint8_t* from = std::as_const(*this).Memory() + position_;
    const std::vector<uint8_t> copy(from, from + count);
    // Moves past the copied bytes before writing. Copying a whole 4-byte stream onto itself thus
    // appends at 4 and leaves 8 bytes.
    source.Seek(count);
    Write(copy.data(), count);
  } else {
    Write(std::as_const(source).Memory() + source.position_, count);
    source.Seek(count);
  }
  return count;
}

void TMemoryStream::Clear() {
  view_.reset();
  data_.clear();
  position_ = 0;
}

void TMemoryStream::SetSize(int64_t size) {
  const int64_t oldSize = Size();
  SetSizeForOverwrite(size);
  if (Size() > oldSize) std::fill(data_.begin() + oldSize, data_.end(), uint8_t{0});
}

void TMemoryStream::SetSizeForOverwrite(int64_t size) {
  Own();
  data_.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
  if (position_ > size) position_ = size;
}

void TMemoryStream::LoadFromFile(const std::string& path) {
  // The view is dropped only after the load, so a load that throws leaves the stream as it was.
  data_ = platform::LoadFile(path);
  view_.reset();
  position_ = 0;
}

void TMemoryStream::MapFromFile(const std::string& path) {
  view_ = platform::MapFile(path);
  data_ = TByteBuffer();
  position_ = 0;
}

void TMemoryStream::SaveToFile(const std::string& path) const {
  platform::SaveFile(path, Memory(), static_cast<size_t>(Size()));
}

void TMemoryStream::Own() {
  if (!view_) return;
  data_.assign(view_->Data, view_->Data + view_->Size);
  view_.reset();
}

}  // namespace korvath
