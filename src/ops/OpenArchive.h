// The opening that export and import share: the archive mapped, its
// announcement, the header check, the count line and the entry table.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/Arc.h"
#include "ops/Console.h"
#include "util/Compression.h"
#include "util/Files.h"

namespace korvath {

// Finished entries may wait for their turn up to this many bytes: enough for
// the workers to run past a large entry, small beside the archives in memory.
inline constexpr int64_t kInFlightBudget = int64_t{48} << 20;

// An entry whose content (or, on import, whose file) is larger than this is
// not held by a worker: it is handled in its turn, in pieces, so that memory
// stays bounded whatever the archive holds.
inline constexpr size_t kLargeContent = size_t{64} << 20;
// Content that must be converted (GMD, TEX) is converted whole, and no valid
// entry is this large: its record could not tell the size.
inline constexpr uint64_t kConvertLimit = uint64_t{512} << 20;

struct OpenedArchive {
  std::unique_ptr<const platform::FileView> file;  // holds the bytes
  std::optional<platform::FileId> id;              // the archive file, which no output may replace
  std::span<const uint8_t> bytes;
  std::vector<ArcEntry> table;
};

// Maps the file, prints the announcement and an empty line, checks the header
// and prints the count line and an empty line, then reads the table. Nothing
// when the archive is refused: "This is not a valid ARC file. Aborting..." is
// printed, then a line that names the file and says why. A file that ends
// within the header fails with its name.
// With patterns (EntryPatterns.h) the table holds only the entries whose
// names match one, and the count line tells how many of how many there are:
// "File Count: 3 of 120". A pattern that matches no entry gets a warning on
// standard error; when none matches anything, the run fails after the count
// line.
std::optional<OpenedArchive> OpenArchive(const std::string& path, const std::string& announcement, Console& console,
                                         const std::vector<std::string>& patterns = {});

// One entry inflated. A damaged stream's error is kept, not thrown, so that
// the entry's later steps still run on what was inflated.
struct EntryContent {
  ByteBuffer bytes;
  std::exception_ptr inflateError;
  // The stored stream is one whole, sound zlib stream of exactly ZSize bytes,
  // which a rebuild may take over as it is while the content stays the same.
  bool storedStreamReusable = false;
  // The content is larger than kLargeContent: none of it is held.
  bool large = false;
};
// Bytes the stored stream cannot have fail with "Stream read error". The
// content goes into `reuse`, emptied first: a worker that hands back the
// buffer of its last entry saves the system making new pages for it.
EntryContent InflateEntry(Inflater& inflater, const OpenedArchive& archive, size_t i, ByteBuffer reuse = {});

// A large entry's content, inflated in its turn piece by piece with zlib's
// streaming inflater, which keeps a damaged stream's error as InflateEntry
// does. Each of ForEachPiece and Whole runs once.
class LargeEntry {
 public:
  LargeEntry(const OpenedArchive& archive, size_t i);

  // The content's first piece: enough to tell its kind and extension.
  const ByteBuffer& Head() const { return head_; }
  // Gives every piece of the content to f, Head first.
  template <typename F>
  void ForEachPiece(F&& f) {
    for (std::span<const uint8_t> piece = head_; !piece.empty(); piece = Next()) {
      size_ += piece.size();
      f(piece);
    }
    Finish();
  }
  // The whole content, or nothing when it is `limit` bytes or more.
  std::optional<ByteBuffer> Whole(uint64_t limit);

  // After the content: its size, whether the stored stream may be kept, and
  // the inflation's error.
  uint64_t Size() const { return size_; }
  bool StoredStreamReusable() const { return reusable_; }
  // Whether the stream was one whole, sound zlib stream, and the stored bytes it took.
  bool Complete() const { return in_.Complete(); }
  size_t Consumed() const { return in_.Consumed(); }
  const std::exception_ptr& InflateError() const { return error_; }

 private:
  // The next piece; empty at the end or at damaged data, whose error is kept.
  std::span<const uint8_t> Next();
  void Finish();

  std::span<const uint8_t> stored_;
  int32_t zsize_;
  InflateStream in_;
  ByteBuffer head_;
  uint64_t size_ = 0;
  bool reusable_ = false;
  std::exception_ptr error_;
};

// Rethrows a kept error, if any.
inline void Rethrow(const std::exception_ptr& error) {
  if (error) std::rethrow_exception(error);
}

}  // namespace korvath
