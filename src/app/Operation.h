// The front half of the program (banner, read-me, usage, dispatch) and the two
// archive operations, export and import. Every line goes through the console
// that the front end passes in; nothing here prints, exits or opens a window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/MemoryStream.h"
#include "util/Platform.h"

namespace korvath {

inline constexpr const char* kProgramTitle = "Korvath ARC Tool";
inline constexpr const char* kByline = "By Tavinel";
inline constexpr const char* kWebAddress = "https://tavinel.example";
inline constexpr const char* kReadmeName = "Readme.txt";

// The three values of the command line (or the dialog), and whether the program
// waits for ENTER before it ends.
struct TOptions {
  std::string Option;
  std::string InputFile;
  std::string OutputFolder;
  bool PauseAtEnd = false;
};

// How RunOperation ended; the front end turns it into the exit code.
enum class TOutcome {
  Completed,   // the operation ran to its end
  Usage,       // "-h": the usage block
  UsageError,  // a missing argument or a wrong switch
  Refused,     // not a valid ARC file
  Failed,      // the "ERROR: " line
};
int ExitCode(TOutcome outcome);

// Banner on the console; Readme.txt in ExeFolder when it is missing. A read-me
// that cannot be written gives one warning line on standard error.
void PrintTitle(IConsole& Console, const std::string& ExeFolder);
void PrintUsage(IConsole& Console);
// Checks the options and runs the chosen operation inside the one error guard.
TOutcome RunOperation(const TOptions& Options, IConsole& Console);

// One record of the entry table. The fields at +64 and +72 stay in the archive bytes.
struct TZFiles {
  std::string Name;
  int32_t ZSize = 0;
  int32_t Offset = 0;
};

// An opened archive: the whole file and its entry table.
struct TArchive {
  TMemoryStream Stream;
  std::vector<TZFiles> Table;
};

// Reads N records from the archive stream, which is positioned at offset 8.
std::vector<TZFiles> ReadEntryTable(TMemoryStream& Archive, int32_t N);
// Loads InputFile, prints the announcement, checks the header, prints the count
// and reads the table. False when the archive was refused (its message and the
// usage block are printed).
bool OpenArchive(const std::string& InputFile, const std::string& Announcement,
                 IConsole& Console, TArchive& Archive);

// The operations; false when the archive was refused. They use one worker
// thread per core; the output is the same with any number of workers.
bool ExportFiles(const TOptions& Options, IConsole& Console);
bool ImportFiles(const TOptions& Options, IConsole& Console);
bool ExportFiles(const TOptions& Options, IConsole& Console, unsigned Workers);
bool ImportFiles(const TOptions& Options, IConsole& Console, unsigned Workers);

}  // namespace korvath
