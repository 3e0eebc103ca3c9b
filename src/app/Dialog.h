// The option dialog's behaviour, apart from any window toolkit: OptionDialog
// holds the steps of the two buttons and the link label and drives a small view
// interface (pickers, hiding and closing, the link's font, the desktop opener).
// The window itself is in DialogWindow.h.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/FrontEnd.h"
#include "util/Platform.h"

namespace korvath {

inline constexpr const char* kArcFilter = "ARC Files (*.arc)|*.arc";
inline constexpr const char* kInputTitle = "Select the ARC file";
inline constexpr const char* kFolderTitle = "Select the folder";

struct FontStyle {
  bool bold = true;
  bool italic = false;
  bool underline = false;
  bool operator==(const FontStyle&) const = default;
};

// What the dialog asks of its window.
class DialogView {
 public:
  virtual ~DialogView() = default;
  // The full path of the chosen file or folder; nothing when the user cancels.
  // The filter is "description|pattern" pairs joined by "|".
  virtual std::optional<std::string> PickFile(const std::string& title, const std::string& filter) = 0;
  virtual std::optional<std::string> PickFolder(const std::string& title) = 0;
  virtual void Hide() = 0;
  // Ends the modal run.
  virtual void Close() = 0;
  virtual void SetLinkStyle(const FontStyle& style) = 0;
  // Hands the address to the desktop; a failure is ignored.
  virtual void OpenAddress(const std::string& address) = 0;
};

enum class DialogState { Idle, Picking, Running, Closed };

using OperationRunner = std::function<Outcome(const Options&, Console&)>;

class OptionDialog {
 public:
  // Options receives the three values and PauseAtEnd; runOperation runs them.
  OptionDialog(DialogView& view, Console& console, Options& options,
               OperationRunner runOperation = RunOperation);

  void OnExportClicked() { RunFromPickers("-e"); }
  void OnImportClicked() { RunFromPickers("-i"); }
  // The mouse moves over the link label, or leaves it.
  void OnLinkHovered();
  void OnLinkLeft();
  void OnLinkClicked();
  // The close box: the modal run ends without an operation.
  void OnCloseRequested();

  // One space, the web address, one space.
  const std::string& LinkCaption() const { return linkCaption_; }
  DialogState State() const { return state_; }
  // How the operation ended; nothing when none ran.
  const std::optional<korvath::Outcome>& Result() const { return outcome_; }

 private:
  void RunFromPickers(const char* optionSwitch);

  DialogView& view_;
  Console& console_;
  Options& options_;
  OperationRunner runOperation_;
  std::string linkCaption_;
  DialogState state_ = DialogState::Idle;
  std::optional<korvath::Outcome> outcome_;
};

// "description|pattern|..." in the notation of FLTK's file chooser: "name\tpattern",
// one pair a line. Both of its choosers (GTK's and FLTK's own) show a filter as
// its name followed by "(pattern)" and read the pattern back from between the
// parentheses, so a description that already ends with its pattern in
// parentheses gives that part up: "ARC Files (*.arc)|*.arc" becomes
// "ARC Files \t*.arc", which the chooser shows as "ARC Files (*.arc)".
std::string ToChooserFilter(std::string_view filter);

// The folder without trailing separators ("/" or "\"), which some pickers leave
// on a folder that was opened before it was chosen; a root ("/", "C:\") stays
// as it is.
std::string WithoutTrailingSeparator(std::string_view folder);

#ifndef _WIN32
// Starts a program by its argument vector (searched on PATH, no shell), with
// its standard streams on /dev/null, and does not wait for it: a short-lived
// middle process is reaped at once, so no zombie is left. Failures are ignored.
void StartDetached(const std::vector<std::string>& args);
#endif

}  // namespace korvath
