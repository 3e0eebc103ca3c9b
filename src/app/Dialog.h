// The option dialog's behaviour, apart from any window toolkit: OptionDialog
// holds the steps of the two buttons, the link label and the end of a run, and
// drives a small view interface (pickers, the run and its progress, its end,
// closing, the link's font, the desktop opener). ProgressConsole follows a
// run's progress and keeps its warnings and errors. The window itself is in DialogWindow.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/FrontEnd.h"
#include "formats/TexturePicture.h"
#include "ops/Browse.h"

namespace korvath {

inline constexpr const char* kArcFilter = "ARC Files (*.arc)|*.arc";
inline constexpr const char* kInputTitle = "Select the ARC file";
inline constexpr const char* kFolderTitle = "Select the folder";
inline constexpr const char* kBrowseTitle = "Select the ARC file to browse";

struct FontStyle {
  bool bold = true;
  bool italic = false;
  bool underline = false;
  bool operator==(const FontStyle&) const = default;
};

// What the window shows of a run, read from the operation's console lines.
struct RunProgress {
  size_t done = 0;          // entries handled so far
  size_t count = 0;         // entries in the archive; 0 until the count line
  std::string entry;        // the entry in hand, as its progress line names it
  std::string closingLine;  // at the end: what the run did, or what stopped it
  bool failed = false;      // the closing line is an error or a refusal
  std::vector<std::string> problems;  // every warning and error of the run, in order
  size_t keptEdits = 0;               // files an export kept as the user's edits
  bool operator==(const RunProgress&) const = default;
};

// A console that passes everything on to another one and follows the run's
// progress from what the run tells besides its lines (RunObserver): the
// entry count, each entry's turn, the edits kept and the outcome, whatever
// the lines say; it also keeps the run's warnings and errors (the lines on
// standard error, the error lines, the messages) for the end. The listener
// hears of every change of the progress, on the thread that runs the
// operation; the warnings and errors reach it with the next one (at the
// latest the outcome). The run stops when `stop` is set.
class ProgressConsole : public Console {
 public:
  using Listener = std::function<void(const RunProgress&)>;
  ProgressConsole(Console& console, Listener listener, const std::atomic<bool>* stop = nullptr)
      : console_(console), listener_(std::move(listener)), stop_(stop) {}

  void WriteLine(std::string_view line) override;
  void WriteError(std::string_view line) override;
  std::string ReadLine() override { return console_.ReadLine(); }
  void ShowMessage(std::string_view text) override;

  void EntriesCounted(size_t count) override;
  void EntryStarted(size_t number, std::string_view name) override;
  void EntryDone(size_t number) override;
  void Finished(std::string_view closingLine, bool failed) override;
  void EditsKept(size_t count) override;
  bool StopRequested() const override { return stop_ != nullptr && stop_->load(); }

  const RunProgress& Progress() const { return progress_; }

 private:
  template <typename T, typename V>
  void Set(T RunProgress::*field, V&& value);

  Console& console_;
  Listener listener_;
  const std::atomic<bool>* stop_;
  RunProgress progress_;
};

// What the dialog asks of its window.
class DialogView {
 public:
  virtual ~DialogView() = default;
  // The full path of the chosen file or folder; nothing when the user cancels.
  // The filter is "description|pattern" pairs joined by "|". The folder
  // chooser starts in startFolder when one is given.
  virtual std::optional<std::string> PickFile(const std::string& title, const std::string& filter) = 0;
  virtual std::optional<std::string> PickFolder(const std::string& title, const std::string& startFolder) = 0;
  // Asks the question with Yes and No: whether the user said yes.
  virtual bool Confirm(const std::string& question) = 0;
  // Puts the run's progress in place of the buttons and runs the operation,
  // keeping the window responsive; returns when the operation has returned.
  virtual Outcome Run(const std::function<Outcome()>& operation) = 0;
  // The run's progress so far. Called on the thread that runs the operation.
  virtual void ShowProgress(const RunProgress& progress) = 0;
  // The user asked the run to stop: it stops before the next entry.
  virtual void ShowStopping() = 0;
  // The end of the run: its whole outcome (the closing line first, then every
  // warning and error), a button that opens the folder (none when the folder
  // is empty), one that replaces the edits an export kept (when replaceEdits)
  // and one that closes the window.
  virtual void ShowEnd(const RunProgress& progress, const std::string& folder, bool replaceEdits) = 0;
  // Opens a window that shows the archive's entries, beside this one.
  virtual void ShowBrowser(std::shared_ptr<const BrowsedArchive> archive) = 0;
  // Ends the modal run.
  virtual void Close() = 0;
  virtual void SetLinkStyle(const FontStyle& style) = 0;
  // Hands the address to the desktop; a failure is ignored.
  virtual void OpenAddress(const std::string& address) = 0;
  // Shows the folder in the desktop's file manager: false when the desktop
  // has no program to show it with.
  virtual bool OpenFolder(const std::string& folder) = 0;
};

// What the browser shows of an archive's entries, apart from the toolkit: the
// entries that its filter lets through, their places in the tree and their
// labels.
class EntryBrowser {
 public:
  explicit EntryBrowser(std::shared_ptr<const BrowsedArchive> archive);

  // The filter field's text: its words are patterns as the export takes them.
  void SetFilter(const std::string& filter);
  // The entries the filter lets through, in table order.
  const std::vector<size_t>& Shown() const { return shown_; }
  // "2000 entries", or with a filter "3 of 2000 entries".
  std::string CountLine() const;
  // The folders of an entry's name, then its file name with the suffix of its
  // exported file: "ui", "texture", "icons_BM.dds".
  std::vector<std::string> TreePath(size_t entry) const;
  // The tree's label of an entry: its file name, what it holds and its stored
  // and content sizes.
  std::string Label(size_t entry) const;
  const BrowsedArchive& Archive() const { return *archive_; }
  // The entry read in full, when it is selected (PreviewEntry).
  EntryPreview Preview(size_t entry) const { return PreviewEntry(*archive_, entry); }
  // A texture's levels, and one of them decoded: nothing when the preview
  // holds no texture, or its format has no decoder here.
  static std::optional<TextureLayout> Layout(const EntryPreview& preview);
  static std::optional<RgbaPicture> Picture(const EntryPreview& preview, size_t level);

 private:
  std::shared_ptr<const BrowsedArchive> archive_;
  std::vector<size_t> shown_;
  bool filtered_ = false;
};

// A size for people: "512 bytes", "12.3 KB", "4.0 MB" (units of 1024).
std::string ReadableSize(uint64_t bytes);

// Runs the operation on a thread of its own while pumpOnce keeps the window
// drawing and answering, until the operation has ended or pumpOnce returns
// false; wake, called on that thread when it ends, makes a waiting pumpOnce
// return. The operation's outcome, or its exception, comes back here.
Outcome RunBesideWindow(const std::function<Outcome()>& operation, const std::function<void()>& wake,
                        const std::function<bool()>& pumpOnce);

enum class DialogState { Idle, Picking, Running, Finished, Closed };

using OperationRunner = std::function<Outcome(const Options&, Console&)>;

class OptionDialog {
 public:
  // Options receives the three values and PauseAtEnd; runOperation runs them.
  // waitForEnter: the program has a console whose user answers its closing
  // prompt; without one the window is the whole interface and nothing waits.
  OptionDialog(DialogView& view, Console& console, Options& options, bool waitForEnter,
               OperationRunner runOperation = RunOperation);

  void OnExportClicked() { RunFromPickers("-e"); }
  void OnImportClicked() { RunFromPickers("-i"); }
  // Picks an archive and shows its entries (OpenInBrowser).
  void OnBrowseClicked();
  // Reads the archive's table and shows its entries; an archive that cannot
  // be read is refused in a message that says why.
  void OpenInBrowser(const std::string& archive);
  // The browser's Export: the entries of these names (all of them when there
  // are none), into a folder the user picks, with the edits there kept. Not
  // while a run goes on.
  void OnExportEntriesClicked(const std::string& archive, const std::vector<std::string>& names,
                              bool pictures = false);
  // The window's choice of textures as PNG images for its Export.
  void OnPicturesToggled(bool on) { pictures_ = on; }
  // The mouse moves over the link label, or leaves it.
  void OnLinkHovered();
  void OnLinkLeft();
  void OnLinkClicked();
  // The end of a run: the button that opens the folder written (or read).
  void OnOpenFolderClicked();
  // The end of an export that kept edited files: with the user's yes, the
  // export runs again and replaces them.
  void OnReplaceEditsClicked();
  // The close box, Escape, the Close button or, while an operation runs, the
  // Cancel button: the modal run ends, before an operation or after one;
  // while one runs, it is asked to stop, and its end is shown.
  void OnCloseRequested();

  // One space, the web address, one space.
  const std::string& LinkCaption() const { return linkCaption_; }
  DialogState State() const { return state_; }
  // How the operation ended; nothing when none ran.
  const std::optional<korvath::Outcome>& Result() const { return outcome_; }

 private:
  void RunFromPickers(const char* optionSwitch);
  // Runs the options chosen and shows the end.
  void RunChosen();
  // The closing line of a run that the user stopped: what it wrote and what
  // it did not.
  std::string StoppedLine(const RunProgress& progress) const;

  DialogView& view_;
  Console& console_;
  Options& options_;
  bool waitForEnter_;
  OperationRunner runOperation_;
  std::string endFolder_;
  std::string linkCaption_;
  DialogState state_ = DialogState::Idle;
  std::optional<korvath::Outcome> outcome_;
  std::atomic<bool> stop_ = false;
  size_t keptEdits_ = 0;  // by the export that ran last
  bool pictures_ = false;  // Export writes textures as PNG images
};

// Where the folder chooser of an import starts: the folder beside the archive
// named after it without ".arc", where its export puts the files, when it
// exists; else nothing.
std::string ImportFolderBeside(const std::string& archive);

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
// middle process is reaped at once, so no zombie is left. False when no such
// program was found; a later failure is not seen.
bool StartDetached(const std::vector<std::string>& args);
#endif

}  // namespace korvath
