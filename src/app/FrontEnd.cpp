#include "app/FrontEnd.h"

#include <exception>
#include <new>

#include "ops/Operations.h"
#include "util/Error.h"
#include "util/Platform.h"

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
      return 1;
    case Outcome::UsageError:
      return 2;
  }
  return 1;
}

void PrintTitle(Console& console, const std::string& exeFolder) {
  console.WriteLine(kProgramTitle);
  console.WriteLine(kByline);
  console.WriteLine(kWebAddress);
  console.WriteLine("");

  const std::string readme = exeFolder + kReadmeName;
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

Outcome RunOperation(const Options& options, Console& console) {
  std::string strayQuote = StrayQuoteLine(options.inputFile);
  if (strayQuote.empty()) strayQuote = StrayQuoteLine(options.outputFolder);
  if (options.option.empty() || options.inputFile.empty() || options.outputFolder.empty()) {
    console.WriteLine("Error: Missing command-line argument!");
    if (!strayQuote.empty()) console.WriteLine(strayQuote);
    PrintUsage(console);
    return Outcome::UsageError;
  }
  OperationResult (*operation)(const std::string&, const std::string&, Console&, unsigned) = nullptr;
  if (options.option == "-e") {
    operation = ExportArchive;
  } else if (options.option == "-i") {
    operation = ImportArchive;
  } else if (options.option == "-h") {
    PrintUsage(console);
    return Outcome::Usage;
  } else {
    console.WriteLine("Error: Wrong command-line argument (" + options.option + ")");
    PrintUsage(console);
    return Outcome::UsageError;
  }
  if (!strayQuote.empty()) {
    console.WriteLine(strayQuote);
    PrintUsage(console);
    return Outcome::UsageError;
  }
  try {
    CheckArchiveIsNoFolder(options);
    if (operation(options.inputFile, options.outputFolder, console, DefaultWorkerCount()) == OperationResult::Done)
      return Outcome::Completed;
    PrintUsage(console);
    return Outcome::Refused;
  } catch (const std::bad_alloc&) {
    console.WriteLine("ERROR: Out of memory");
  } catch (const std::exception& e) {
    console.WriteLine(std::string("ERROR: ") + e.what());
  }
  return Outcome::Failed;
}

}  // namespace korvath
