// The program entry: answers "--version", runs the command line
// (FrontEnd.h), or shows the option dialog when there is none, and picks the
// exit code. The only place that owns the real console.
// KORVATH_VERSION comes from the build (the project's version).
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "app/DialogWindow.h"
#include "app/FrontEnd.h"
#include "app/StdConsole.h"
#include "app/StopCleanup.h"
#include "util/Memory.h"
#include "util/Process.h"

namespace {

// The one line of a run that ends in the error guard, on standard error. When
// even that line cannot be put together (no memory left), the words go out
// as they are.
void WriteFailure(korvath::Console& console, const char* what) noexcept {
  try {
    console.WriteError(std::string("ERROR: ") + what);
  } catch (...) {
    std::fputs("ERROR: ", stderr);
    std::fputs(what, stderr);
    std::fputs("\n", stderr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvath;
  StdConsole console;
  try {
    // Inside the guard: a start without the threads it needs (too little
    // memory, too many processes) ends with an error line like any failure.
    platform::TuneAllocator();
    // Files written ahead adapt to the limit; a run may use all it is allowed.
    platform::RaiseOpenFileLimit();
    InstallStopCleanup();
    const std::vector<std::string> args = platform::Arguments(argc, argv);
    // The version alone, without the banner or the read-me.
    if (args.size() == 1 && args[0] == "--version") {
      console.WriteLine(std::string(kProgramTitle) + " " + KORVATH_VERSION);
      return 0;
    }
    PrintTitle(console, platform::ExecutableFolder());
    Options options;
    // "--browse", alone or with one archive, opens the window on that archive.
    const bool browse = !args.empty() && args[0] == "--browse" && args.size() <= 2;
    if (browse && args.size() == 2) options.browse = args[1];
    if (!args.empty() && !browse) {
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
  } catch (const std::bad_alloc&) {
    WriteFailure(console, "Out of memory");
  } catch (const std::exception& e) {
    WriteFailure(console, e.what());
  }
  return 1;
}
