// The option dialog of the FLTK build: the window (DialogWindow.cpp) is a
// module of its own beside the executable, loaded only when the dialog opens,
// so that a command-line run never loads FLTK and the X11 libraries. The
// module takes the rest of the program from the executable.
#include <dlfcn.h>

#include <optional>
#include <string>

#include "app/DialogWindow.h"
#include "util/Process.h"

namespace korvath {

DialogRun ShowOptionDialog(Options& options) {
  // From the executable's own folder only, by its full path: never from a
  // search path.
  const std::optional<std::string> path = DialogModulePath(platform::ExecutableFolder());
  if (!path)
    throw Error(
        "The dialog cannot be loaded: the program's own folder cannot be found; give the arguments on the command "
        "line");
  void* module = ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) throw DialogModuleMissing(*path, ::dlerror());
  const auto show = reinterpret_cast<void (*)(Options*, DialogRun*)>(::dlsym(module, kDialogModuleEntry));
  if (show == nullptr) throw DialogModuleMissing(*path, ::dlerror());
  DialogRun run;
  show(&options, &run);
  // Left loaded: FLTK's own threads and handlers may outlive the window.
  return run;
}

}  // namespace korvath
