#include "app/StdConsole.h"

#include <cstdio>
#include <iostream>

namespace korvath {

namespace {

void PutLine(std::FILE* stream, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fwrite("\r\n", 1, 2, stream);
  std::fflush(stream);
}

}  // namespace

void StdConsole::WriteLine(std::string_view line) { PutLine(stdout, line); }
void StdConsole::WriteError(std::string_view line) { PutLine(stderr, line); }
void StdConsole::ShowMessage(std::string_view text) { PutLine(stderr, text); }

std::string StdConsole::ReadLine() {
  std::string line;
  std::getline(std::cin, line);
  return line;
}

}  // namespace korvath
