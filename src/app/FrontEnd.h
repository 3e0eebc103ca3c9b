// The program's front end: the banner and the read-me file, the usage text,
// the three values of the command line (or the dialog), the dispatch of the
// switch inside the one error guard, and the exit codes.
#pragma once

#include <string>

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
};

// How RunOperation ended; the front end turns it into the exit code.
enum class Outcome {
  Completed,   // the operation ran to its end
  Usage,       // "-h": the usage block
  UsageError,  // a missing argument or a wrong switch
  Refused,     // not a valid ARC file
  Failed,      // the "ERROR: " line
};
int ExitCode(Outcome outcome);

// The banner on the console; Readme.txt in exeFolder when it is missing. A
// read-me that cannot be written gives one warning line on standard error.
void PrintTitle(Console& console, const std::string& exeFolder);
void PrintUsage(Console& console);
// Checks the options and runs the chosen operation inside the one error guard.
Outcome RunOperation(const Options& options, Console& console);

}  // namespace korvath
