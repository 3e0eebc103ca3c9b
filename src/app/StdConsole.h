// The real console of the program: standard output, standard error and
// standard input. StdConsole.cpp serves POSIX systems, StdConsole_win.cpp
// Windows (UTF-16 in a console window, the ANSI code page when redirected).
#pragma once

#include "ops/Console.h"

namespace korvath {

class StdConsole : public Console {
 public:
  void WriteLine(std::string_view line) override;
  void WriteError(std::string_view line) override;
  std::string ReadLine() override;
  // A command-line run never blocks on a window: the text goes to standard error.
  void ShowMessage(std::string_view text) override;
};

// True when someone can read the console lines and answer the closing prompt:
// a terminal on standard input or output (POSIX), a console window (Windows).
// A program started from a desktop menu has neither.
bool HasTerminal();

}  // namespace korvath
