// The opening that export and import share: the archive opened, its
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
#include "ops/RunSettings.h"
#include "util/ByteSink.h"
#include "util/Compression.h"
#include "util/Files.h"

namespace korvath {

// An archive opened for a run: its file, read where the run needs it, and
// its table. The bytes are read into buffers of the reader's own, so any
// number of threads may read at once.
struct OpenedArchive {
  std::unique_ptr<const platform::RandomAccessFile> file;
  ByteBuffer headerAndTable;  // the file's first bytes: its header and entry records
  std::vector<ArcEntry> table;
  size_t readPiece = size_t{1} << 20;  // RunSettings::readPiece

  const std::string& Path() const { return file->Path(); }
  // Where entry i's stored stream lies; fails with "Stream read error" when
  // it does not lie within the file.
  StoredRange Stored(size_t i) const { return StoredRangeOf(table[i], file->Size()); }
  // The bytes of a range, read into buffer, which takes their size.
  void Read(StoredRange range, ByteBuffer& buffer) const;
  // The bytes of a range piece by piece, as an inflater takes them.
  InflateStream::Source Pieces(StoredRange range) const;
  // Writes the bytes of a range to out, piece by piece.
  void CopyTo(StoredRange range, ByteSink& out) const;
  // At the end of a run: fails when another program wrote the archive while
  // it was read, so that no result is taken from bytes of two versions.
  void CheckUnchanged() const;
};

// Opens the file, prints the announcement and an empty line, checks the header
// and prints the count line and an empty line, then reads the table. Nothing
// when the archive is refused: "This is not a valid ARC file. Aborting..." is
// printed, then a line that names the file and says why. A file that ends
// within the header fails with its name.
// With patterns (EntryPatterns.h) the table holds only the entries whose
// names match one, and the count line tells how many of how many there are:
// "File Count: 3 of 120". A pattern that matches no entry gets a warning on
// standard error; when none matches anything, the run fails after the count
// line.
std::optional<OpenedArchive> OpenArchive(const std::string& path, const RunSettings& settings,
                                         const std::string& announcement, Console& console,
                                         const std::vector<std::string>& patterns = {});

}  // namespace korvath
