// Where the operations write their lines. The program passes the real console;
// tests pass one that records every line.
#pragma once

#include <string>
#include <string_view>

namespace korvath {

class Console {
 public:
  virtual ~Console() = default;
  // One line on standard output, ended by the platform's line end (LF, or CR LF
  // on Windows) and flushed at once.
  virtual void WriteLine(std::string_view line) = 0;
  // One line on standard error (warnings, reports that are not console output).
  virtual void WriteError(std::string_view line) = 0;
  // One line from standard input; empty at end of input.
  virtual std::string ReadLine() = 0;
  // A modal message with an OK button. A command-line run must never block on
  // a window, so there it is a line on standard error.
  virtual void ShowMessage(std::string_view text) = 0;
};

}  // namespace korvath
