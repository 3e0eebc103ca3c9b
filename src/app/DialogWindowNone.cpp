// The option dialog of a build without a GUI: there is never a display.
#include "app/DialogWindow.h"

namespace korvath {

DialogRun ShowOptionDialog(Options&) { return {}; }

}  // namespace korvath
