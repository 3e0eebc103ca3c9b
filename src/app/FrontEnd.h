// The program's front end: the banner and the read-me file, the usage text,
// the three values of the command line (or the dialog), the dispatch of the
// switch inside the one error guard, and the exit codes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ops/Console.h"

namespace korvath {

inline constexpr const char* kProgramTitle = "Korvath ARC Tool";
inline constexpr const char* kByline = "By Tavinel";
inline constexpr const char* kWebAddress = "https://tavinel.example";
inline constexpr const char* kReadmeName = "Readme.txt";

// The three values of the command line (or the dialog), and whether the program
// waits for ENTER before it ends.
struct Options {
  std::string option;        // the switch: "-e", "-i" or "-h"
  std::string inputFile;     // the archive
  std::string outputFolder;  // the folder that receives or supplies the files
  bool pauseAtEnd = false;
  std::vector<std::string> patterns;  // "-e": only the entries whose names match one; empty: all
  bool overwrite = false;             // "-e": replace files that differ from what the export writes
  bool pictures = false;              // "-e": textures as PNG images ("--png")
  std::string browse;                 // "--browse": the archive that the dialog shows at once
};

// How RunOperation ended; the front end turns it into the exit code.
enum class Outcome {
  Completed,   // the operation ran to its end
  Usage,       // "-h": the usage block, or "--help"
  UsageError,  // a missing argument or a wrong switch
  Refused,     // not a valid ARC file
  Failed,      // the "ERROR: " line
  Damaged,     // the test found damaged entries
};
int ExitCode(Outcome outcome);

// The banner on the console; Readme.txt in exeFolder when it is missing. A
// read-me that cannot be written gives one warning line on standard error.
// Without the program's folder no read-me is written, in no other folder
// either.
void PrintTitle(Console& console, const std::optional<std::string>& exeFolder);
void PrintUsage(Console& console);
// Checks the options and runs the chosen operation inside the one error guard.
Outcome RunOperation(const Options& options, Console& console);

// The usage block and the forms that it does not show ("--help").
void PrintHelp(Console& console);

// A command line of at least one argument: "--help" (or "-h", "-?", "/?")
// alone, the three values (RunOperation), "-e" with patterns after them and
// "--overwrite" and "--png" anywhere after it, "-l" or "-t" with archives, or paths
// dropped on the program: when the first argument is no switch (neither
// "-x" nor "/x"), each archive (a file named *.arc) is exported into the
// folder beside it named after it without ".arc", each folder imported into
// the archive beside it named after it plus ".arc", and each argument that
// names nothing gets an "ERROR: " line. Several archives or folders run one
// after another; the outcome is the worst of theirs. An archive path that
// names nothing while it and the arguments after it, joined with spaces, name
// a file or folder, is named with a line that says to quote it.
struct CommandLineRun {
  Outcome outcome = Outcome::Completed;
  bool dropped = false;  // paths dropped on the program
};
CommandLineRun RunCommandLine(const std::vector<std::string>& given, Console& console);

}  // namespace korvath
