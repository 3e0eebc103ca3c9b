// An archive looked into without writing anything: its entries as the table
// and the first bytes of each show them, and one entry's content in full when
// it is selected (a texture's levels, a message file's messages, a sound's
// format and length).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ops/OpenArchive.h"
#include "ops/RunSettings.h"
#include "util/ByteBuffer.h"

namespace korvath {

struct BrowsedEntry {
  std::string name;         // as stored, its folders separated by "\"
  std::string suffix;       // of its exported file (".dds", ".txt", ...)
  std::string kind;         // "texture", "messages", "sound" or "file"
  std::string description;  // what its header says: "DXT1 64x32 7 levels", "12 messages"; may be empty
  int64_t storedSize = 0;   // of its stored stream, from its record
  uint64_t contentSize = 0;  // from its record; 0 when the record does not tell
  bool readable = true;     // false: the start of its stored stream cannot be inflated
};

struct BrowsedArchive {
  OpenedArchive archive;
  std::vector<BrowsedEntry> entries;  // in table order
};

// Opens the archive and reads its table; each entry's kind and description
// come from the first bytes of its content only, so that a large archive
// opens at once. Nothing when the archive is refused: the console has the
// reason (RunObserver::Finished). Fails as the opening of an export does.
std::optional<BrowsedArchive> BrowseArchive(const std::string& path, Console& console,
                                            const RunSettings& settings = {});

// Whether the entry's name, or its name with the suffix of its exported file,
// matches one of the patterns (EntryPatterns.h); every entry matches none.
bool EntryShown(const BrowsedEntry& entry, const std::vector<std::string>& patterns);
// The patterns of a filter field: its words, separated by spaces.
std::vector<std::string> FilterPatterns(const std::string& filter);

// One entry in full, inflated when it is selected.
struct EntryPreview {
  std::vector<std::string> properties;  // "Kind: texture", "Stored: 123 bytes", ...; the first lines to show
  std::string messages;                 // a message file's messages, one a line (LF)
  ByteBuffer texture;                   // a texture's content, for its levels; empty for other kinds
  std::optional<std::string> problem;   // why the content could not be read whole
};
// Inflates the entry (up to settings.convertLimit bytes) and reads what its
// kind holds; a damaged entry shows what was inflated before the damage and
// the damage.
EntryPreview PreviewEntry(const BrowsedArchive& browsed, size_t entry, const RunSettings& settings = {});

}  // namespace korvath
