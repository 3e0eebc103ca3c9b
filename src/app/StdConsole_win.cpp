#include "app/StdConsole.h"

#include "util/WindowsApi.h"

#include "util/Error.h"
#include "util/Process.h"
#include "util/Text.h"

namespace korvath {

namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return ::GetConsoleMode(handle, &mode) != 0;
}

// A console window takes UTF-16 as it is; a file or pipe gets the ANSI code
// page. WriteFile has no buffer of its own, so every line is out at once.
// False when the line could not be written (a closed pipe, a full disk); a
// program without a console or standard handle writes nothing, and that is
// no failure.
bool PutLine(DWORD stdHandle, std::string_view line) {
  const HANDLE handle = ::GetStdHandle(stdHandle);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return true;
  const std::wstring text = platform::Widen(EscapeControl(line)) + L"\r\n";
  DWORD written = 0;
  if (IsConsole(handle))
    return ::WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
  // Characters the code page lacks are replaced.
  const int units = static_cast<int>(text.size());
  const int n = ::WideCharToMultiByte(CP_ACP, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_ACP, 0, text.data(), units, bytes.data(), n, nullptr, nullptr);
  for (size_t done = 0; done < bytes.size(); done += written) {
    if (!::WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written, nullptr) ||
        written == 0)
      return false;
  }
  return true;
}

}  // namespace

void StdConsole::WriteLine(std::string_view line) {
  if (PutLine(STD_OUTPUT_HANDLE, line)) return;
  // A pipe whose reading end is closed fails the write with one of these.
  const DWORD error = ::GetLastError();
  if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE) throw OutputClosed();
  throw Error("Cannot write to standard output. " + platform::SystemErrorText(static_cast<int>(error)));
}
void StdConsole::WriteError(std::string_view line) { PutLine(STD_ERROR_HANDLE, line); }
void StdConsole::ShowMessage(std::string_view text) { PutLine(STD_ERROR_HANDLE, text); }

bool HasTerminal() { return ::GetConsoleWindow() != nullptr; }

std::string StdConsole::ReadLine() {
  const HANDLE handle = ::GetStdHandle(STD_INPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return {};
  if (IsConsole(handle)) {
    std::wstring line;
    wchar_t c;
    DWORD read = 0;
    while (::ReadConsoleW(handle, &c, 1, &read, nullptr) && read == 1 && c != L'\n') line += c;
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    return platform::Narrow(line);
  }
  std::string line;
  char c;
  DWORD read = 0;
  while (::ReadFile(handle, &c, 1, &read, nullptr) && read == 1 && c != '\n') line += c;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return platform::DecodeAnsi(reinterpret_cast<const uint8_t*>(line.data()), line.size());
}

}  // namespace korvath
