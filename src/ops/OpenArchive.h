// The opening that export and import share: the archive mapped, its
// announcement, the header check, the count line and the entry table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/Arc.h"
#include "ops/Console.h"
#include "util/Files.h"

namespace korvath {

struct OpenedArchive {
  std::unique_ptr<const platform::FileView> file;  // holds the bytes
  std::optional<platform::FileId> id;              // the archive file, which no output may replace
  std::span<const uint8_t> bytes;
  std::vector<ArcEntry> table;

  // The memory that entry i's stored stream holds from when a worker reads it
  // until its turn is over, for an archive whose pages are read as touched.
  int64_t StoredWeight(size_t i) const {
    return file->ReadAsTouched() && table[i].zsize > 0 ? int64_t{table[i].zsize} : 0;
  }
};

// Gives the memory of the entries' stored streams back to the system behind
// their turns, so that an archive of any size is never resident as a whole;
// their bytes can still be read. Streams that follow one another are given
// back together, 16 MiB at a time: a call for each entry would cost more than
// it saves.
class ReleaseBehind {
 public:
  explicit ReleaseBehind(const OpenedArchive& archive) : archive_(archive) {}
  // After entry i's turn.
  void Done(size_t i) {
    const ArcEntry& entry = archive_.table[i];
    if (entry.zsize <= 0 || entry.offset < 0) return;
    const uint64_t begin = static_cast<uint64_t>(entry.offset), end = begin + static_cast<uint64_t>(entry.zsize);
    if (end > archive_.bytes.size()) return;
    if (begin < begin_ || begin > end_) {
      Release();
      begin_ = begin;
    }
    end_ = std::max(end_, end);
    if (end_ - begin_ >= kRun) Release();
  }

 private:
  static constexpr uint64_t kRun = uint64_t{16} << 20;
  void Release() {
    if (end_ > begin_) archive_.file->Release(archive_.bytes.subspan(begin_, end_ - begin_));
    begin_ = end_;
  }

  const OpenedArchive& archive_;
  uint64_t begin_ = 0, end_ = 0;  // the streams done and not yet given back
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

}  // namespace korvath
