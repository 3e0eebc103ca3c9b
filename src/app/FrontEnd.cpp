#include "app/FrontEnd.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <iterator>
#include <new>
#include <string_view>

#include "ops/Operations.h"
#include "util/Error.h"
#include "util/Files.h"
#include "util/Paths.h"
#include "util/TempFiles.h"
#include "util/Text.h"

namespace korvath {

namespace {

constexpr const char* kUsageLines[] = {
    "Usage: [option] <File.arc> <OutputFolder>",
    "Options: -e = Export Files",
    "         -i = Import Files",
    "         -h = This Help",
};

// A double quote inside an argument that names nothing: no file name on
// Windows holds one, and there it is what a backslash before a closing quote
// leaves behind ("work dir\" arrives as work dir", and a later argument runs
// into it). The line that says so and how to write the path; empty when the
// argument holds no quote or names a file or folder that exists.
std::string StrayQuoteLine(const std::string& argument) {
  const size_t quote = argument.find('"');
  if (quote == std::string::npos || platform::FileExists(argument) || platform::DirectoryExists(argument)) return {};
  const std::string before = argument.substr(0, quote);
  const bool atEnd = quote + 1 == argument.size();
  return "Error: The argument " + argument + (atEnd ? " ends in" : " holds") +
         " a double quote. On Windows a backslash right before a closing quote, as in \"" + before +
         "\\\", keeps the quote" + (atEnd ? "" : " and joins the next argument to it") +
         ": leave that backslash out (\"" + before + "\") or double it (\"" + before + "\\\\\")";
}

// An archive path that names a folder: most likely the folder and the archive
// given the wrong way round.
void CheckArchiveIsNoFolder(const Options& options) {
  if (!platform::DirectoryExists(options.inputFile)) return;
  const std::string archive = "\"" + options.inputFile + "\"", folder = "\"" + options.outputFolder + "\"";
  if (platform::FileExists(options.outputFolder))
    throw Error("The archive and the folder are the wrong way round: " + archive + " is a folder and " + folder +
                " a file; write " + options.option + " " + folder + " " + archive);
  throw Error(archive + " is a folder, not an ARC archive: give the archive first, then the folder (" +
              options.option + " <File.arc> <OutputFolder>)");
}

}  // namespace

int ExitCode(Outcome outcome) {
  switch (outcome) {
    case Outcome::Completed:
    case Outcome::Usage:
      return 0;
    case Outcome::Refused:
    case Outcome::Failed:
    case Outcome::Damaged:
      return 1;
    case Outcome::UsageError:
      return 2;
  }
  return 1;
}

void PrintTitle(Console& console, const std::optional<std::string>& exeFolder) {
  console.WriteLine(kProgramTitle);
  console.WriteLine(kByline);
  console.WriteLine(kWebAddress);
  console.WriteLine("");

  if (!exeFolder) return;
  const std::string readme = *exeFolder + kReadmeName;
  if (platform::FileExists(readme)) return;
  std::string text;
  for (const char* line : {kProgramTitle, kByline, kWebAddress, ""}) text.append(line).append("\r\n");
  for (const char* line : kUsageLines) text.append(line).append("\r\n");
  try {
    platform::SaveFile(readme, text.data(), text.size());
  } catch (const Error& e) {
    // A read-only program folder must not make the program unusable.
    console.WriteError(std::string("Warning: ") + e.what());
  }
}

void PrintUsage(Console& console) {
  console.WriteLine("");
  for (const char* line : kUsageLines) console.WriteLine(line);
  console.WriteLine("");
}

namespace {

// A line that ends the run as a failure: a wrong command line ("Error: ...")
// or, through ReportError, a failure of the run.
void ReportFailure(Console& console, const std::string& line) {
  console.WriteLine(line);
  console.Finished(line, true);
}

// The one way a failure of a run is told: its "ERROR: " line.
Outcome ReportError(Console& console, std::string_view message) {
  ReportFailure(console, "ERROR: " + std::string(message));
  return Outcome::Failed;
}

// Runs an operation inside the program's one error guard: a failure becomes
// one "ERROR: " line, a refused archive is followed by the usage block.
// OutputClosed passes through: with nobody reading, there is no line to write.
Outcome RunGuarded(Console& console, const std::function<OperationResult()>& operation) {
  try {
    switch (operation()) {
      case OperationResult::Done:
        return Outcome::Completed;
      case OperationResult::Damaged:
        return Outcome::Damaged;
      case OperationResult::Incomplete:
        return Outcome::Failed;
      case OperationResult::Refused:
        PrintUsage(console);
        return Outcome::Refused;
    }
  } catch (const std::bad_alloc&) {
    return ReportError(console, "Out of memory");
  } catch (const std::exception& e) {
    return ReportError(console, e.what());
  }
  return Outcome::Failed;
}

}  // namespace

Outcome RunOperation(const Options& options, Console& console) {
  std::string strayQuote = StrayQuoteLine(options.inputFile);
  if (strayQuote.empty()) strayQuote = StrayQuoteLine(options.outputFolder);
  if (options.option.empty() || options.inputFile.empty() || options.outputFolder.empty()) {
    ReportFailure(console, "Error: Missing command-line argument!");
    if (!strayQuote.empty()) console.WriteLine(strayQuote);
    PrintUsage(console);
    return Outcome::UsageError;
  }
  std::function<OperationResult(const std::string&, const std::string&, Console&)> operation;
  if (options.option == "-e") {
    operation = [&options](const std::string& archive, const std::string& folder, Console& out) {
      return ExportArchive(archive, folder, out, {}, {options.patterns, options.overwrite, options.pictures});
    };
  } else if (options.option == "-i") {
    operation = [](const std::string& archive, const std::string& folder, Console& out) {
      return ImportArchive(archive, folder, out);
    };
  } else if (options.option == "-h") {
    PrintUsage(console);
    return Outcome::Usage;
  } else {
    ReportFailure(console, "Error: Wrong command-line argument (" + options.option + ")");
    PrintUsage(console);
    return Outcome::UsageError;
  }
  if (!strayQuote.empty()) {
    ReportFailure(console, strayQuote);
    PrintUsage(console);
    return Outcome::UsageError;
  }
  return RunGuarded(console, [&] {
    CheckArchiveIsNoFolder(options);
    return operation(options.inputFile, options.outputFolder, console);
  });
}

namespace {

constexpr std::string_view kOverwrite = "--overwrite";
constexpr std::string_view kPictures = "--png";

// What "--help" adds after the usage block.
constexpr const char* kMoreForms[] = {
    "More forms:",
    "  -e <File.arc> <OutputFolder> <pattern>...",
    "        Export only the entries whose names match a pattern: * stands for",
    "        any characters, \\ and / included, ? for one character but \\ or /;",
    "        \\ and / are the same, letter case does not count, and a name matches",
    "        with or without the suffix of its file (.dds, .txt, ...). Quote the",
    "        patterns on Linux. The lines count the chosen entries only:",
    "        \"File Count: 3 of 120\", then \"Exporting 1|3\" to \"Exporting 3|3\".",
    "  -e <File.arc> <OutputFolder> --png",
    "        Write textures as PNG images (their first level) instead of DDS,",
    "        except BC7 ones. On import a PNG goes back into its texture's own",
    "        format, every level made from it; a picture of another size",
    "        resizes the texture. --png may stand anywhere after -e.",
    "  -e <File.arc> <OutputFolder> --overwrite",
    "        Also replace the files that differ from what the export writes",
    "        (edited ones), which it keeps otherwise. --overwrite may stand",
    "        anywhere after -e, also after patterns.",
    "  -l <File.arc>...",
    "        List every entry: number, file name, stored size, content size, and",
    "        what it holds: a texture's format, size and levels, a message file's",
    "        message count, a sound's channels and rate.",
    "  -t <File.arc>...",
    "        Test every entry: inflate it and check it against its record; one",
    "        line per damaged entry, exit code 1 when any is damaged.",
    "  <File.arc or folder>...",
    "        Dropped on the program: each archive is exported into the folder",
    "        beside it named after it, each folder imported into the archive",
    "        beside it of its name plus .arc (written as <name>.arc.NEW).",
    "  --browse [<File.arc>]",
    "        The window, showing the archive's entries when one is given.",
    "  --help     This text; so do -h, -? and /? alone.",
    "  --version  The program's name and version.",
    "",
    "Exit codes: 0 done, 1 an error or a damaged entry, 2 wrong arguments.",
};

// The one that asks more of the user; of equals, the earlier.
Outcome Worse(Outcome a, Outcome b) { return ExitCode(b) > ExitCode(a) ? b : a; }

bool Exists(const std::string& path) { return platform::FileExists(path) || platform::DirectoryExists(path); }

// Paths dropped on the program, or typed as if they were: the first argument
// is no switch ("-x", or "/x" as Windows writes them, unless it names
// something). Explorer hands over full paths; a path typed in a console may
// be relative, or mistyped.
bool AreDroppedPaths(const std::vector<std::string>& args) {
  const std::string& first = args[0];
  return !first.empty() && first[0] != '-' && !(first.size() == 2 && first[0] == '/' && !Exists(first));
}

// The line for args[i], which names no file or folder, and the number of
// arguments it speaks for. When args[i] and the arguments after it, joined
// with single spaces, name one (the fewest that do; an empty argument ends
// the join), the path was given unquoted and the shell split it at its
// spaces: the line says so, and speaks for all of them.
struct MissingPath {
  std::string message;  // without its "ERROR: "
  size_t arguments = 1;
};
MissingPath MissingPathLine(const std::vector<std::string>& args, size_t i) {
  MissingPath missing{"No such file or folder: \"" + args[i] + "\""};
  std::string joined = args[i];
  for (size_t next = i + 1; next < args.size() && !args[next].empty(); ++next) {
    joined += ' ' + args[next];
    if (Exists(joined)) {
      missing.message += "; \"" + joined + "\" exists: put a path that holds spaces in double quotes";
      missing.arguments = next - i + 1;
      break;
    }
  }
  return missing;
}

// A file named *.arc (any case) with a name before the extension.
bool IsArchiveName(const std::string& path) {
  const std::string name = FilePart(path);
  return name.size() > 4 && LowerAscii(name.substr(name.size() - 4)) == ".arc";
}

Outcome RunDroppedPath(const std::string& path, Console& console) {
  Options options;
  if (platform::DirectoryExists(path)) {
    std::string folder = path;
    while (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
    options = {"-i", folder + ".arc", folder};
    if (!platform::FileExists(options.inputFile))
      return ReportError(console, "The folder \"" + folder + "\" has no archive \"" + options.inputFile +
                                      "\" beside it to import into");
  } else if (IsArchiveName(path)) {
    const std::string name = FilePart(path);
    options = {"-e", path, FolderPart(path) + name.substr(0, name.size() - 4)};
  } else {
    return ReportError(console, "\"" + path +
                                    "\" is neither an .arc archive nor a folder: drop an archive to export it, or "
                                    "the folder of an exported archive to import it");
  }
  return RunOperation(options, console);
}

}  // namespace

void PrintHelp(Console& console) {
  PrintUsage(console);
  for (const char* line : kMoreForms) console.WriteLine(line);
  console.WriteLine("");
}

CommandLineRun RunCommandLine(const std::vector<std::string>& given, Console& console) {
  if (given.size() == 1 && (given[0] == "--help" || given[0] == "-h" || given[0] == "-?" || given[0] == "/?")) {
    PrintHelp(console);
    return {Outcome::Usage};
  }
  // "--overwrite" and "--png" are settings of the export wherever they stand
  // after "-e", never a path or a pattern.
  std::vector<std::string> args = given;
  const auto setting = [&](std::string_view name) {
    const size_t before = args.size();
    std::erase(args, name);
    return args.size() != before;
  };
  const bool overwrite = setting(kOverwrite), pictures = setting(kPictures);
  for (const auto& [set, name] : {std::pair{overwrite, kOverwrite}, std::pair{pictures, kPictures}}) {
    if (!set || given[0] == "-e") continue;
    ReportFailure(console, "Error: " + std::string(name) + " belongs to -e (-e <File.arc> <OutputFolder> " +
                               std::string(name) + ")");
    PrintUsage(console);
    return {Outcome::UsageError};
  }
  if (AreDroppedPaths(args)) {
    // A path that is not there is named, and the others still run.
    Outcome worst = Outcome::Completed;
    for (size_t i = 0; i < args.size();) {
      if (Exists(args[i])) {
        worst = Worse(worst, RunDroppedPath(args[i++], console));
        continue;
      }
      const MissingPath missing = MissingPathLine(args, i);
      worst = Worse(worst, ReportError(console, missing.message));
      i += missing.arguments;
    }
    return {worst, true};
  }
  const bool listOrTest = (args[0] == "-l" || args[0] == "-t") && args.size() >= 2 &&
                       std::none_of(args.begin() + 1, args.end(), [](const std::string& a) { return a.empty(); });
  if (listOrTest) {
    Outcome worst = Outcome::Completed;
    for (auto archive = args.begin() + 1; archive != args.end(); ++archive) {
      worst = Worse(worst, RunGuarded(console, [&] {
                      return args[0] == "-l" ? ListArchive(*archive, console) : TestArchive(*archive, console);
                    }));
    }
    return {worst};
  }
  Options options;
  options.option = args[0];
  options.overwrite = overwrite;
  options.pictures = pictures;
  if (args.size() > 1) options.inputFile = args[1];
  if (args.size() > 2) options.outputFolder = args[2];
  // Arguments after the third are patterns for an export and ignored
  // otherwise; an empty one is none.
  if (options.option == "-e" && args.size() > 3)
    std::copy_if(args.begin() + 3, args.end(), std::back_inserter(options.patterns),
                 [](const std::string& pattern) { return !pattern.empty(); });
  // An archive path split at its spaces is named before the operation tries
  // to open its first part.
  if ((options.option == "-e" || options.option == "-i") && !options.inputFile.empty() &&
      !Exists(options.inputFile)) {
    const MissingPath missing = MissingPathLine(args, 1);
    if (missing.arguments > 1) return {ReportError(console, missing.message)};
  }
  return {RunOperation(options, console)};
}

}  // namespace korvath
