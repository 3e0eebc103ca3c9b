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
#include "util/Platform.h"

namespace korvath {

// Finished entries may wait for their turn up to this many bytes: enough for
// the workers to run past a large entry, small beside the archives in memory.
inline constexpr int64_t kInFlightBudget = int64_t{48} << 20;

struct OpenedArchive {
  std::unique_ptr<const platform::FileView> file;  // holds the bytes
  std::span<const uint8_t> bytes;
  std::vector<ArcEntry> table;
};

// Maps the file, prints the announcement and an empty line, checks the header
// and prints the count line and an empty line, then reads the table. Nothing
// when the archive is refused ("This is not a valid ARC file. Aborting..." is
// printed).
std::optional<OpenedArchive> OpenArchive(const std::string& path, const std::string& announcement, Console& console);

// One entry inflated. A damaged stream's error is kept, not thrown, so that
// the entry's later steps still run on what was inflated.
struct EntryContent {
  ByteBuffer bytes;
  std::exception_ptr inflateError;
  // The stored stream is one whole, sound zlib stream of exactly ZSize bytes,
  // which a rebuild may take over as it is while the content stays the same.
  bool storedStreamReusable = false;
};
// Bytes the stored stream cannot have fail with "Stream read error". The
// content goes into `reuse`, emptied first: a worker that hands back the
// buffer of its last entry saves the system making new pages for it.
EntryContent InflateEntry(Inflater& inflater, const OpenedArchive& archive, size_t i, ByteBuffer reuse = {});

// Rethrows a kept error, if any.
inline void Rethrow(const std::exception_ptr& error) {
  if (error) std::rethrow_exception(error);
}

}  // namespace korvath
