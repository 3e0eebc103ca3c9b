// The process on Windows: the arguments and the console through the
// wide-character API, and the conversions to and from its text.
#include "util/Process.h"

#include "util/WindowsApi.h"
#include <shellapi.h>

#include <climits>

#include "util/Error.h"
#include "util/Files.h"

namespace korvath {

namespace {

// The text in a code page of the system, characters it lacks replaced.
std::string ToCodePage(std::wstring_view text, UINT codePage) {
  if (text.empty()) return {};
  const int units = static_cast<int>(text.size());
  const int n = ::WideCharToMultiByte(codePage, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(codePage, 0, text.data(), units, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring FromCodePage(const char* bytes, size_t count, UINT codePage) {
  if (count == 0) return {};
  if (count > INT_MAX) throw Error("Out of memory");
  const int size = static_cast<int>(count);
  const int n = ::MultiByteToWideChar(codePage, 0, bytes, size, nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(codePage, 0, bytes, size, out.data(), n);
  return out;
}

}  // namespace

namespace platform {

std::wstring Widen(std::string_view text) { return FromCodePage(text.data(), text.size(), CP_UTF8); }

std::string Narrow(std::wstring_view text) { return ToCodePage(text, CP_UTF8); }

std::string DecodeAnsi(const uint8_t* bytes, size_t count) {
  return Narrow(FromCodePage(reinterpret_cast<const char*>(bytes), count, CP_ACP));
}

std::vector<std::string> Arguments(int, char**) {
  // The argv of the C run-time is in the ANSI code page, which cannot hold
  // every name; the system's own command line is UTF-16.
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(Narrow(wide[i]));
  ::LocalFree(wide);
  return args;
}

std::string SystemErrorText(int error) {
  LPWSTR buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(error), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring text(buffer != nullptr ? buffer : L"", n);
  ::LocalFree(buffer);
  // The system's texts end with a period and a line break; the messages that
  // carry them are single lines in the same shape as on other systems.
  while (!text.empty() && (text.back() <= L' ' || text.back() == L'.')) text.pop_back();
  for (wchar_t& c : text)
    if (c == L'\r' || c == L'\n') c = L' ';
  if (text.empty()) return "System error " + std::to_string(error);
  return Narrow(text);
}

bool ConsoleClosesWithProcess() {
  // The count of attached processes, or the room needed when more than fit;
  // 0 without a console.
  DWORD processes[2];
  return ::GetConsoleProcessList(processes, 2) == 1;
}

std::optional<std::string> ExecutableFolder() {
  std::wstring exe(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n == 0) return std::nullopt;
    if (n < exe.size()) {
      exe.resize(n);
      break;
    }
    exe.resize(exe.size() * 2);
  }
  return FolderOf(Narrow(exe));
}

size_t OpenFileLimit() { return SIZE_MAX; }

void RaiseOpenFileLimit() {}

}  // namespace platform
}  // namespace korvath
