// What the operations tell the user about the paths they were given: the form
// in which a path is named back, the check of an import's folder, and the
// files under that folder that no entry took.
#pragma once

#include <string>
#include <vector>

#include "ops/Console.h"

namespace korvath {

// The absolute form of a file's path, its "." and ".." levels resolved, as
// the closing lines name files.
std::string ShownPath(const std::string& path);
// The same for a folder, whose "\" and "/" both separate levels, without a
// final separator.
std::string ShownFolder(const std::string& folder);

// Fails unless the folder exists: an import from a folder that is not there
// (a typing mistake, the wrong working folder) would otherwise rebuild the
// archive unchanged and report success.
// Cannot import from "<absolute path>": no such folder. ...
void CheckImportFolder(const std::string& folder);

// An entry and the file under the folder that it takes (or would take) on import.
struct EntryFile {
  std::string name;  // the entry's name in the archive
  std::string path;  // the folder joined with the name, and the suffix of its kind
};
// One warning line on standard error for each regular file below the folder
// that no entry takes, sorted by path: an edit saved under another name (a
// ".png" beside the ".dds", a backup copy) or a folder that does not belong to
// the archive. Where a stray file's name without its last extension matches an
// entry's, the warning names the file that entry takes. Files in `ignored`
// (the archive and its rebuild) are never named. A folder below it that
// cannot be read is named in a warning of its own.
void WarnAboutStrayFiles(const std::string& folder, const std::vector<EntryFile>& entries,
                         const std::vector<std::string>& ignored, Console& console);

}  // namespace korvath
