// The program entry: answers "--version", runs the command line
// (FrontEnd.h), or shows the option dialog when there is none, and picks the
// exit code. The only place that owns the real console.
// KORVATH_VERSION comes from the build (the project's version).
#include <exception>
#include <string>
#include <vector>

#include "app/DialogWindow.h"
#include "app/FrontEnd.h"
#include "app/StdConsole.h"
#include "app/StopCleanup.h"
#include "util/Memory.h"
#include "util/Process.h"

int main(int argc, char** argv) {
  using namespace korvath;
  StdConsole console;
  platform::TuneAllocator();
  InstallStopCleanup();
  try {
    const std::vector<std::string> args = platform::Arguments(argc, argv);
    // The version alone, without the banner or the read-me.
    if (args.size() == 1 && args[0] == "--version") {
      console.WriteLine(std::string(kProgramTitle) + " " + KORVATH_VERSION);
      return 0;
    }
    PrintTitle(console, platform::ExecutableFolder());
    Options options;
    if (!args.empty()) {
      const CommandLineRun run = RunCommandLine(args, console);
      // Files dropped on the program in Explorer run in a console window of
      // their own, which closes with the program: its lines must stay readable.
      if (run.dropped && platform::ConsoleClosesWithProcess()) {
        console.WriteLine("");
        console.WriteLine("Press ENTER to exit.");
        console.ReadLine();
      }
      return ExitCode(run.outcome);
    }
    const DialogRun run = ShowOptionDialog(options);
    if (!run.shown) {
      console.WriteLine("Error: The dialog needs a graphical display; give the arguments on the command line.");
      PrintUsage(console);
      return 2;
    }
    // Set by the dialog when it started an operation: the console window must
    // stay readable until the user is done with it.
    if (options.pauseAtEnd) {
      console.WriteLine("");
      console.WriteLine("Press ENTER to exit.");
      console.ReadLine();
    }
    return run.outcome ? ExitCode(*run.outcome) : 0;
  } catch (const OutputClosed&) {
    // Nobody reads standard output any more (| head): the run ends quietly.
    return 1;
  } catch (const std::exception& e) {
    console.WriteError(std::string("Fatal error: ") + e.what());
    return 1;
  }
}
