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
  if (options.option.empty() || options.inputFile.empty() || options.outputFolder.empty()) {
    console.WriteLine("Error: Missing command-line argument!");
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
  try {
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
