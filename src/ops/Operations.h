// The operations over an archive: export every entry into a folder, rebuild
// the archive from that folder as "<archive>.NEW", and list or test the
// entries without writing anything. Each prints its
// lines through the console it is given and reports a failure by throwing
// Error (or std::bad_alloc); nothing here exits or opens a window.
#pragma once

#include <string>
#include <vector>

#include "ops/Console.h"
#include "ops/RunSettings.h"

namespace korvath {

enum class OperationResult {
  Done,     // every entry was handled and "Done." printed
  Refused,  // not an ARC archive: its message was printed, nothing written
  Damaged,  // the test found damaged entries, each named on its line
  Incomplete,  // entries or files that could not be taken, each named on an "ERROR: " line
};

// What the user asked of an export besides the archive and the folder.
struct ExportOptions {
  std::vector<std::string> patterns;  // only the entries whose names match one (EntryPatterns.h); empty: all
  bool overwrite = false;             // replace files that differ from what the export writes
  // Textures as PNG images of their first level, where this program decodes
  // their format; the others as DDS, each with a warning.
  bool pictures = false;
};

// Workers inflate and convert the entries; the output and the lines are the
// same with any number of them and any sizes in the settings. With patterns the export takes only the
// entries whose names match one (EntryPatterns.h), and its count line and
// "Exporting i|N" lines count those: "File Count: 3 of 120", then
// "Exporting 1|3 = ..." to "Exporting 3|3 = ...".
OperationResult ExportArchive(const std::string& archive, const std::string& folder, Console& console,
                              const RunSettings& settings = {}, const ExportOptions& options = {});
OperationResult ImportArchive(const std::string& archive, const std::string& folder, Console& console,
                              const RunSettings& settings = {});

// One line per entry: its number, its name with the suffix of its exported
// file, the size of its stored stream and of its content; then a total line.
// Every entry is inflated to learn its content's size; a damaged one is
// marked "(damaged)" and listed with the content inflated before the damage.
OperationResult ListArchive(const std::string& archive, Console& console, const RunSettings& settings = {});
// Inflates every entry and checks it against its record: the stored stream
// lies in the file, is one whole, sound zlib stream of exactly its ZSize
// bytes, and its content has the size that the +72 field tells (when its low
// 29 bits are not 0 and the content is below 512 MiB, the most they can
// tell). One line for each damaged entry, then a summary; Damaged when any is.
OperationResult TestArchive(const std::string& archive, Console& console, const RunSettings& settings = {});

}  // namespace korvath
