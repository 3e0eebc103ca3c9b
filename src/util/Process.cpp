#include "util/Process.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstring>

namespace korvath {
namespace platform {

std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

std::string SystemErrorText(int error) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may not be in buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

// A POSIX terminal belongs to the shell that started the program.
bool ConsoleClosesWithProcess() { return false; }

std::optional<std::string> ExecutableFolder() {
  std::string exe(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
  // A link that fills the buffer may have been cut short.
  if (n <= 0 || static_cast<size_t>(n) >= exe.size() || exe[0] != '/') return std::nullopt;
  exe.resize(static_cast<size_t>(n));
  return exe.substr(0, exe.find_last_of('/') + 1);
}

size_t OpenFileLimit() {
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return static_cast<size_t>(limit.rlim_cur);
}

void RaiseOpenFileLimit() {
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace platform
}  // namespace korvath
