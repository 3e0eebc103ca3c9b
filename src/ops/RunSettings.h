// How an operation runs: its workers and the sizes that bound its memory.
// The defaults suit any machine; tests lower the sizes so that small entries
// take every path that large ones take.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "util/Pipeline.h"

namespace korvath {

struct RunSettings {
  unsigned workers = DefaultWorkerCount();
  // What the workers' entries may hold at once, whatever the number of
  // workers: the content, file and output of the entry in each worker's
  // hands, and the results waiting for their turn.
  uint64_t memoryBudget = uint64_t{512} << 20;
  // The most content (or, on import, file) that a worker holds whole. A larger
  // entry is handled in its turn, its content in pieces, with the same result.
  uint64_t wholeEntryLimit = uint64_t{64} << 20;
  // Content converted (GMD, TEX) is converted whole: content or a file this
  // large or larger is refused. No valid entry is this large: its record could
  // not tell the size.
  uint64_t convertLimit = uint64_t{512} << 20;
  // Content up to this size is deflated whole, with libdeflate; only larger
  // content (which a record that tells the size cannot take) goes through
  // zlib's streaming deflater, piece by piece, so that memory stays bounded.
  uint64_t wholeDeflateLimit = uint64_t{512} << 20;
  // The pieces in which the archive's bytes that no worker holds whole are
  // read: a stream taken in its turn, the bytes before the first entry's data.
  size_t readPiece = size_t{1} << 20;
  // Files written ahead of their turn and still open, whatever the number of
  // workers: bounds the open files and keeps every temporary file within
  // the stop handler's reach.
  size_t maxWrittenAhead = 64;

  // A worker's share of the budget: its entry may take about four times its
  // content (content, file, converted or new content, new stream).
  size_t WorkerLimit() const {
    const uint64_t share = memoryBudget / (4 * uint64_t{std::max(workers, 1u)});
    return static_cast<size_t>(std::min(wholeEntryLimit, std::max<uint64_t>(share, uint64_t{1} << 20)));
  }
  // What the results waiting for their turn may weigh.
  int64_t WaitingBudget() const { return static_cast<int64_t>(memoryBudget / 8); }
};

}  // namespace korvath
