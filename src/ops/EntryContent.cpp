/*
 * Inflates an entry either whole into whole_ or in pieces read again from the archive, and records
 * how the stream ended. Both forms fill size_, complete_, consumed_ and damage_, and set measured_
 * once these hold. Damage met on the way is stored and not thrown, so callers ask Damage
 * afterwards. For content in pieces that answer needs a full pass first, by ForEachPiece or
 * TakeWhole.
 */
#include "ops/EntryContent.h"

#include <algorithm>

#include "util/Error.h"

namespace korvath {

EntryContent::EntryContent(Inflater& inflater, const OpenedArchive& archive, size_t i, size_t limit,
                           ByteBuffer& stored, ByteBuffer reuse)
    : archive_(&archive), range_(archive.Stored(i)), zsize_(archive.table[i].zsize) {
  // Checked first so that an oversized stream is not read: with a limit of 1000, 1000 stored bytes
  // go on and 1001 do not.
  if (range_.size > limit) {
    tooLarge_ = true;
    return;
  }
  archive.Read(range_, stored);
  whole_ = std::move(reuse);
  whole_->clear();
  try {
    const Inflated inflated = inflater.Inflate(stored, *whole_, ContentSizeHint(archive.table[i]), limit);
    if (inflated.tooLarge) {
      tooLarge_ = true;
      return;
    }
    complete_ = inflated.complete;
    consumed_ = inflated.consumed;
  } catch (const StreamDamage& damage) {
    // whole_ keeps what was inflated so far, and complete_ stays false.
    damage_ = damage;
  }
  size_ = whole_->size();
  measured_ = true;
}

EntryContent::EntryContent(const OpenedArchive& archive, size_t i)
    : archive_(&archive), range_(archive.Stored(i)), zsize_(archive.table[i].zsize) {
  InflateStream in = Stream();
  const std::span<const uint8_t> first = Next(in);
  head_.assign(first.begin(), first.end());
}

std::span<const uint8_t> EntryContent::Next(InflateStream& in) {
  try {
    return in.Next();
  } catch (const StreamDamage& damage) {
    damage_ = damage;
    // The loops take this for the end of the stream; Finish tells the two apart by damage_.
    return {};
  }
}

void EntryContent::Finish(const InflateStream& in) {
  complete_ = !damage_ && in.Complete();
  consumed_ = in.Consumed();
  measured_ = true;
}

std::optional<std::string> EntryContent::Damage() const {
  const std::string content = std::to_string(size_) + " bytes of content";
  // Tested first, since damage leaves complete_ false as well.
  if (damage_) return "the stream is damaged after " + content + " (" + damage_->what() + ")";
  if (!complete_) return "the stream is cut short after " + content;
  return std::nullopt;
}

std::optional<ByteBuffer> EntryContent::TakeWhole(uint64_t limit) {
  if (whole_) {
    // This limit is exclusive, unlike the constructor's: 100 bytes with a limit of 100 are
    // refused, and whole_ stays in place.
    if (whole_->size() >= limit) return std::nullopt;
    ByteBuffer content = std::move(*whole_);
    whole_.reset();
    return content;
  }
  // Counted first, unless it has been gone through, so that the buffer is
  // made once, at its size.
  if (!measured_) {
    InflateStream count = Stream();
    size_ = 0;
    for (std::span<const uint8_t> piece = Next(count); !piece.empty(); piece = Next(count)) {
      size_ += piece.size();
      // measured_ stays false, so a later call counts again from zero.
      if (size_ >= limit) return std::nullopt;
    }
    Finish(count);
  }
  if (size_ >= limit) return std::nullopt;
  ByteBuffer content(static_cast<size_t>(size_));
  InflateStream again = Stream();
  size_t filled = 0;
  try {
    for (std::span<const uint8_t> piece = again.Next(); !piece.empty() && filled < content.size();
         piece = again.Next()) {
      // Keeps the copy within the counted size, whatever the second pass yields.
      const size_t n = std::min(piece.size(), content.size() - filled);
      std::copy_n(piece.begin(), n, content.begin() + static_cast<std::ptrdiff_t>(filled));
      filled += n;
    }
  } catch (const StreamDamage&) {
    // The same damage as in the count, kept there.
  }
  return content;
}

}  // namespace korvath
