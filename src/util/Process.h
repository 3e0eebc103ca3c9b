// The running process: its arguments, its executable's folder, its console,
// the system's error texts and, on Windows, the conversions between UTF-8 and
// the system's text. Process.cpp (POSIX) and Process_win.cpp (Windows) hold
// the system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvath {

namespace platform {

// The command-line arguments after the program's name, as UTF-8 text. Windows
// takes them from the system in UTF-16; POSIX passes argv on as it is.
std::vector<std::string> Arguments(int argc, char** argv);
// The system's text for an error number (errno, or GetLastError on Windows),
// on one line.
std::string SystemErrorText(int error);
// True when the console window was opened for this process alone and closes
// when it ends (Windows: no other process is attached to it, as when the
// program is started from Explorer); always false elsewhere.
bool ConsoleClosesWithProcess();
// The folder that holds the running executable's own file, as a full path
// with a trailing separator; a symbolic link that the program was started
// through is resolved (an installed program started as /usr/bin/korvath-arc
// lives elsewhere). Nothing when the system does not tell (Linux without
// /proc): the program then has no folder of its own to read or write.
std::optional<std::string> ExecutableFolder();
// How many files the process may hold open at once (on POSIX, the soft limit
// of open descriptors; Windows sets no such limit on handles).
size_t OpenFileLimit();
// Raises the soft limit of open files to the hard one, as far as the system
// allows; the process's own choice, so the program does it, not a library.
void RaiseOpenFileLimit();

#ifdef _WIN32
// UTF-8 to and from the UTF-16 of the wide-character API.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);
// Bytes in the system's ANSI code page as UTF-8.
std::string DecodeAnsi(const uint8_t* bytes, size_t count);
#endif

}  // namespace platform
}  // namespace korvath
