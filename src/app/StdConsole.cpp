#include "app/StdConsole.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "util/Error.h"
#include "util/Process.h"
#include "util/Text.h"

namespace korvath {

namespace {

// One line and a line feed, flushed at once; false when the stream took it
// not (a closed pipe, a full disk).
bool PutLine(std::FILE* stream, std::string_view line) {
  const std::string text = EscapeControl(line) + '\n';
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

}  // namespace

void StdConsole::WriteLine(std::string_view line) {
  if (PutLine(stdout, line)) return;
  // A closed pipe fails the write with EPIPE, as SIGPIPE is ignored.
  const int error = errno;
  if (error == EPIPE) throw OutputClosed();
  throw Error("Cannot write to standard output. " + platform::SystemErrorText(error));
}
void StdConsole::WriteError(std::string_view line) { PutLine(stderr, line); }
void StdConsole::ShowMessage(std::string_view text) { PutLine(stderr, text); }

bool HasTerminal() { return ::isatty(0) == 1 || ::isatty(1) == 1; }

std::string StdConsole::ReadLine() {
  std::string line;
  std::getline(std::cin, line);
  return line;
}

}  // namespace korvath
