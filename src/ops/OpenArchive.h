// The opening that export and import share: the archive mapped, its
// announcement, the header check, the count line and the entry table.
#pragma once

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

  // After entry i's turn: its stored stream's memory goes back to the system,
  // so that an archive of any size is never resident as a whole. Its bytes
  // can still be read.
  void DoneWith(size_t i) const {
    if (i < table.size() && table[i].zsize > 0 && table[i].offset >= 0 &&
        static_cast<uint64_t>(table[i].offset) + static_cast<uint64_t>(table[i].zsize) <= bytes.size())
      file->Release(bytes.subspan(static_cast<size_t>(table[i].offset), static_cast<size_t>(table[i].zsize)));
  }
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
