// The two operations over an archive: export every entry into a folder, and
// rebuild the archive from that folder as "<archive>.NEW". Each prints its
// lines through the console it is given and reports a failure by throwing
// Error (or std::bad_alloc); nothing here exits or opens a window.
#pragma once

#include <string>

#include "ops/Console.h"
#include "util/Pipeline.h"

namespace korvath {

enum class OperationResult {
  Done,     // every entry was handled and "Done." printed
  Refused,  // not an ARC archive: its message was printed, nothing written
};

// Workers inflate and convert the entries; the output and the lines are the
// same with any number of them.
OperationResult ExportArchive(const std::string& archive, const std::string& folder, Console& console,
                              unsigned workers = DefaultWorkerCount());
OperationResult ImportArchive(const std::string& archive, const std::string& folder, Console& console,
                              unsigned workers = DefaultWorkerCount());

}  // namespace korvath
