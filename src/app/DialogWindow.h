// The option dialog on the screen: the window, its picture, labels, buttons and
// pickers around an OptionDialog (Dialog.h). DialogWindow.cpp builds it with
// FLTK: on Windows as part of the program, elsewhere as a module of its own
// that DialogModule.cpp loads when the dialog opens; DialogWindowNone.cpp
// stands in where the program is built without a GUI.
#pragma once

#include <optional>
#include <string>

#include "app/FrontEnd.h"
#include "util/Error.h"

namespace korvath {

// The FLTK window's module, beside the executable, and its one entry:
// extern "C" void KorvathShowDialogWindow(Options*, DialogRun*).
inline constexpr const char* kDialogModuleFile = "korvath-arc-dialog.so";
inline constexpr const char* kDialogModuleEntry = "KorvathShowDialogWindow";

// The module's full path in the program's folder (platform::ExecutableFolder);
// nothing when that folder is unknown or no full path, so that the loader is
// never left to search for the module (LD_LIBRARY_PATH, the working folder).
inline std::optional<std::string> DialogModulePath(const std::optional<std::string>& exeFolder) {
  if (!exeFolder || !exeFolder->starts_with('/') || !exeFolder->ends_with('/')) return std::nullopt;
  return *exeFolder + kDialogModuleFile;
}

// The module is missing or cannot be loaded: the installation is incomplete.
// The system's reason names the file.
inline Error DialogModuleMissing(const std::string& path, const char* reason) {
  return Error("The dialog cannot be loaded (" + (reason ? std::string(reason) : path) +
               "); reinstall the program, or give the arguments on the command line");
}

struct DialogRun {
  bool shown = false;               // false: no graphical display could be opened
  std::optional<korvath::Outcome> outcome;  // set when an operation ran from the dialog
};

// Shows the dialog modally and returns when it is closed. Options receives the
// values that the dialog gathers; the operation's lines go to standard output,
// and its messages are modal boxes. Without a display, nothing is shown
// (DialogRun::shown is false), also when the window's module could not be
// used anyway; with one, a module that cannot be loaded, or a program folder
// that cannot be found, throws korvath::Error.
DialogRun ShowOptionDialog(Options& options);

}  // namespace korvath
