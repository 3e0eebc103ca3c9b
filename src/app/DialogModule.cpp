// The option dialog of the FLTK build: the window (DialogWindow.cpp) is a
// module of its own beside the executable, loaded only when the dialog opens,
// so that a command-line run never loads FLTK and the X11 libraries. The
// module takes the rest of the program from the executable.
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "app/DialogWindow.h"
#include "util/Process.h"

namespace korvath {

namespace {

// A display is named: FLTK 1.3 speaks X11 only, which finds its display in
// DISPLAY (a Wayland desktop sets it for its X server).
bool DisplayNamed() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

// Whether something listens on the local socket, by its path or (abstract)
// by its name outside the file system.
bool Listens(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t at = abstract ? 1 : 0;  // an abstract name starts with a zero byte
  if (at + path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + at, path.data(), path.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + at + path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;  // cannot tell
  const bool listens = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  ::close(fd);
  return listens;
}

// False only when the display named cannot be there: a display of this
// machine (":0", "unix:0.1") whose X server socket takes no connection. A
// display elsewhere, or named in a form not read here, may be there.
bool DisplayMayAnswer() {
  if (!DisplayNamed()) return false;
  const std::string_view display = std::getenv("DISPLAY");
  const size_t colon = display.rfind(':');
  if (colon == std::string_view::npos) return true;
  const std::string_view host = display.substr(0, colon);
  if (!host.empty() && host != "unix") return true;
  std::string_view number = display.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) return true;
  const std::string socket = "/tmp/.X11-unix/X" + std::string(number);
  return Listens(socket, false) || Listens(socket, true);
}

// The window cannot be had: without a display to show it on that is all
// there is to say, as when the module is there; with one, the error goes up.
DialogRun Unavailable(const Error& error) {
  if (!DisplayMayAnswer()) return {};
  throw error;
}

}  // namespace

DialogRun ShowOptionDialog(Options& options) {
  // Told before the module is looked for, so that no display gives the same
  // answer whatever state the module is in.
  if (!DisplayNamed()) return {};
  // From the executable's own folder only, by its full path: never from a
  // search path.
  const std::optional<std::string> path = DialogModulePath(platform::ExecutableFolder());
  if (!path)
    return Unavailable(Error(
        "The dialog cannot be loaded: the program's own folder cannot be found; give the arguments on the command "
        "line"));
  void* module = ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return Unavailable(DialogModuleMissing(*path, ::dlerror()));
  const auto show = reinterpret_cast<void (*)(Options*, DialogRun*)>(::dlsym(module, kDialogModuleEntry));
  if (show == nullptr) return Unavailable(DialogModuleMissing(*path, ::dlerror()));
  DialogRun run;
  show(&options, &run);
  // Left loaded: FLTK's own threads and handlers may outlive the window.
  return run;
}

}  // namespace korvath
