// The option dialog's behaviour, apart from any window toolkit: TVisualOption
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

struct TFontStyle {
  bool Bold = true;
  bool Italic = false;
  bool Underline = false;
  bool operator==(const TFontStyle&) const = default;
};

// What the dialog asks of its window.
class IDialogView {
 public:
  virtual ~IDialogView() = default;
  // The full path of the chosen file or folder; nothing when the user cancels.
  // Filter is "description|pattern" pairs joined by "|".
  virtual std::optional<std::string> PickFile(const std::string& Title, const std::string& Filter) = 0;
  virtual std::optional<std::string> PickFolder(const std::string& Title) = 0;
  virtual void Hide() = 0;
  // Ends the modal run.
  virtual void Close() = 0;
  virtual void SetLinkStyle(const TFontStyle& Style) = 0;
  // Hands the address to the desktop; a failure is ignored.
  virtual void OpenAddress(const std::string& Address) = 0;
};

enum class TDialogState { Idle, Picking, Running, Closed };

using TOperation = std::function<Outcome(const Options&, Console&)>;

class TVisualOption {
 public:
  // Options receives the three values and PauseAtEnd; Operation runs them.
  TVisualOption(IDialogView& view, Console& console, Options& options,
                TOperation operation = RunOperation);

  void btn_ExportClick() { RunFromPickers("-e"); }
  void btn_ImportClick() { RunFromPickers("-i"); }
  void lbl_HalvornMouseMove();
  void lbl_HalvornMouseLeave();
  void lbl_HalvornClick();
  // The close box: the modal run ends without an operation.
  void FormClose();

  // One space, the web address, one space.
  const std::string& lbl_HalvornCaption() const { return LinkCaption; }
  TDialogState State() const { return CurrentState; }
  // How the operation ended; nothing when none ran.
  const std::optional<korvath::Outcome>& Result() const { return result_; }

 private:
  void RunFromPickers(const char* Switch);

  IDialogView& view_;
  Console& console_;
  Options& options_;
  TOperation operation_;
  std::string LinkCaption;
  TDialogState CurrentState = TDialogState::Idle;
  std::optional<korvath::Outcome> result_;
};

// "desc|pattern|desc|pattern" in the native file chooser's notation:
// "desc\tpattern", one pair a line.
std::string ToChooserFilter(std::string_view Filter);

#ifndef _WIN32
// Starts a program by its argument vector (searched on PATH, no shell), with
// its standard streams on /dev/null, and does not wait for it: a short-lived
// middle process is reaped at once, so no zombie is left. Failures are ignored.
void StartDetached(const std::vector<std::string>& Args);
#endif

}  // namespace korvath
