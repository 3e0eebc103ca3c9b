// Where the operations write their lines. The program passes the real console;
// tests pass one that records every line.
#pragma once

#include <string>
#include <string_view>

namespace korvath {

// Thrown by WriteLine when nobody reads standard output any more (it was piped
// into a program that has quit): the run ends at once and quietly, its
// temporary files removed on the way. It is no std::exception, so that no
// guard that turns failures into "ERROR: " lines takes it for one.
struct OutputClosed {};

class Console {
 public:
  virtual ~Console() = default;
  // One line on standard output, ended by the platform's line end (LF, or CR LF
  // on Windows) and flushed at once. Throws OutputClosed, or Error when the
  // line cannot be written for another reason.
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
