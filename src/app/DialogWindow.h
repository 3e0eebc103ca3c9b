// The option dialog on the screen: the window, its picture, labels, buttons and
// pickers around an OptionDialog (Dialog.h). DialogWindow.cpp builds it with
// FLTK; DialogWindowNone.cpp stands in where the program is built without a GUI.
#pragma once

#include <optional>

#include "app/FrontEnd.h"

namespace korvath {

struct DialogRun {
  bool shown = false;               // false: no graphical display could be opened
  std::optional<korvath::Outcome> outcome;  // set when an operation ran from the dialog
};

// Shows the dialog modally and returns when it is closed. Options receives the
// values that the dialog gathers; the operation's lines go to standard output,
// and its messages are modal boxes.
DialogRun ShowOptionDialog(Options& options);

}  // namespace korvath
