// The option dialog built with FLTK 1.3: over X11, or on Windows over its own
// windows, with the system's file choosers.
#include "app/DialogWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_JPEG_Image.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Preferences.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#else
#include <FL/x.H>
#include <fcntl.h>
#include <unistd.h>
#endif

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/BrowseWindow.h"
#include "app/Dialog.h"
#include "app/StdConsole.h"
#include "util/Files.h"
#include "util/Paths.h"
#include "util/Process.h"

namespace korvath {

// The backdrop picture, embedded by the build.
extern const unsigned char kBackdropJpeg[];

namespace {

constexpr int kWidth = 460, kHeight = 215;
// At the end the window grows below the picture, to show the whole outcome.
constexpr int kOutcomeTop = 138, kOutcomeHeight = 150, kEndButtonsTop = kOutcomeTop + kOutcomeHeight + 8;
constexpr int kEndHeight = kEndButtonsTop + 25 + 8;
constexpr Fl_Fontsize kFontSize = 11;

// Font slots for the dialog's face. The leading letter is FLTK's style code
// (plain, Bold, Italic, P = bold italic); fontconfig answers a request for a
// missing Tahoma with the desktop's sans-serif.
enum : Fl_Font { kTahoma = FL_FREE_FONT, kTahomaBold, kTahomaItalic, kTahomaBoldItalic };

void RegisterFonts() {
  Fl::set_font(kTahoma, " Tahoma");
  Fl::set_font(kTahomaBold, "BTahoma");
  Fl::set_font(kTahomaItalic, "ITahoma");
  Fl::set_font(kTahomaBoldItalic, "PTahoma");
}

Fl_Font FontFor(const FontStyle& style) {
  if (style.bold) return style.italic ? kTahomaBoldItalic : kTahomaBold;
  return style.italic ? kTahomaItalic : kTahoma;
}

// The console of a dialog run: its messages are modal boxes. The operation
// runs on a thread of its own, and only the thread of the window may open
// one: that thread shows the box while the operation waits for its OK.
class DialogConsole : public StdConsole {
 public:
  void ShowMessage(std::string_view text) override {
    if (std::this_thread::get_id() == windowThread_) {
      fl_alert("%s", std::string(text).c_str());
      return;
    }
    struct Request {
      std::string text;
      std::mutex mutex;
      std::condition_variable shown;
      bool done = false;
    } request{.text = std::string(text)};
    const auto show = [](void* data) {
      auto* r = static_cast<Request*>(data);
      fl_alert("%s", r->text.c_str());
      {
        std::lock_guard lock(r->mutex);
        r->done = true;
      }
      r->shown.notify_one();
    };
    // The window's queue is full: the text goes to standard error instead.
    if (Fl::awake(show, &request) != 0) {
      StdConsole::ShowMessage(text);
      return;
    }
    std::unique_lock lock(request.mutex);
    request.shown.wait(lock, [&] { return request.done; });
  }

 private:
  std::thread::id windowThread_ = std::this_thread::get_id();
};

// The picture at its natural size from the window's top-left corner (a label
// image would be set in by FLTK's label margin of 3 pixels).
class Picture : public Fl_Box {
 public:
  using Fl_Box::Fl_Box;
  void draw() override {
    if (image() != nullptr) image()->draw(x(), y());
  }
};

#ifndef _WIN32
// GTK's chooser, which FLTK loads at run time, prints its own complaints on
// standard error (Gtk-CRITICAL when a path is typed, among others); they are
// about GTK's insides, not the user's files. While a chooser is shown,
// standard error goes to /dev/null; nothing else of the program runs then.
class QuietStandardError {
 public:
  QuietStandardError() {
    std::fflush(stderr);
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (devNull < 0) return;
    saved_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved_ >= 0) ::dup2(devNull, 2);
    ::close(devNull);
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    ::dup2(saved_, 2);
    ::close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};
#else
// The system's choosers print nothing.
class QuietStandardError {
 public:
  QuietStandardError() {}
};
#endif

// The folders the choosers start in, kept between runs in the user's FLTK
// preferences (~/.fltk/tavinel.example/korvath-arc.prefs; on Windows below
// the user's application data).
constexpr const char* kArchiveFolderKey = "archiveFolder";  // of the archive chosen last
constexpr const char* kFolderKey = "folder";                // the folder chosen last

Fl_Preferences ChooserPreferences() { return Fl_Preferences(Fl_Preferences::USER, "tavinel.example", "korvath-arc"); }

// The remembered folder when it still exists, else the fallback.
std::string RememberedFolder(const char* key, const std::string& fallback) {
  std::vector<char> value(4096);
  ChooserPreferences().get(key, value.data(), "", static_cast<int>(value.size()));
  const std::string folder(value.data());
  return !folder.empty() && platform::DirectoryExists(folder) ? folder : fallback;
}

void Remember(const char* key, const std::string& folder) {
  Fl_Preferences preferences = ChooserPreferences();
  preferences.set(key, folder.c_str());
  preferences.flush();
}

std::string HomeFolder() {
#ifdef _WIN32
  const wchar_t* home = ::_wgetenv(L"USERPROFILE");
  return home != nullptr && *home != L'\0' ? platform::Narrow(home) : "C:\\";
#else
  const char* home = std::getenv("HOME");
  return home != nullptr && *home != '\0' ? home : "/";
#endif
}

// A web address in the user's browser, a folder in the desktop's file manager.
// False when the desktop has no program to open it with.
bool OpenOnDesktop(const std::string& target, bool folder) {
#ifdef _WIN32
  const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(
      nullptr, folder ? L"explore" : L"open", platform::Widen(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
#else
  static_cast<void>(folder);
  return StartDetached({"xdg-open", target});
#endif
}

// A text label used as a link: it draws its own text (FLTK fonts have no
// underline), sizes itself to its caption and reports the mouse to the dialog.
class LinkLabel : public Fl_Box {
 public:
  LinkLabel(int left, int top, int height) : Fl_Box(left, top, 0, height) {
    box(FL_NO_BOX);
    align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_TOP);
    labelsize(kFontSize);
    labelcolor(fl_rgb_color(145, 145, 255));
  }

  // The caption comes from the dialog.
  void Attach(OptionDialog& dialog) {
    dialog_ = &dialog;
    copy_label(dialog.LinkCaption().c_str());
    SetStyle(FontStyle{});
  }
  const FontStyle& Style() const { return style_; }

  void SetStyle(const FontStyle& style) {
    style_ = style;
    labelfont(FontFor(style_));
    fl_font(labelfont(), labelsize());
    size(static_cast<int>(fl_width(label()) + 0.5), h());
  }

  int handle(int event) override {
    switch (event) {
      case FL_ENTER:
        window()->cursor(FL_CURSOR_HAND);
        dialog_->OnLinkHovered();
        return 1;
      case FL_MOVE:
        dialog_->OnLinkHovered();
        return 1;
      case FL_LEAVE:
        window()->cursor(FL_CURSOR_DEFAULT);
        dialog_->OnLinkLeft();
        return 1;
      case FL_PUSH:
        return 1;
      case FL_RELEASE:
        if (Fl::event_inside(this)) dialog_->OnLinkClicked();
        return 1;
      default:
        return Fl_Box::handle(event);
    }
  }

  void draw() override {
    fl_font(labelfont(), labelsize());
    fl_color(labelcolor());
    const int baseline = y() + fl_height() - fl_descent();
    fl_draw(label(), x(), baseline);
    if (style_.underline) fl_xyline(x(), baseline + 1, x() + w() - 1);
  }

 private:
  OptionDialog* dialog_ = nullptr;
  FontStyle style_;
};

std::optional<std::string> Choose(Fl_Native_File_Chooser& chooser, const std::string& startFolder) {
  // Without a folder GTK's chooser opens at its list of recently used files.
  chooser.directory(startFolder.c_str());
  int result;
  {
    QuietStandardError quiet;
    result = chooser.show();
  }
  // 1 is a cancel, -1 an error of the picker; neither picks anything.
  if (result != 0 || chooser.filename() == nullptr || *chooser.filename() == '\0') return std::nullopt;
  return std::string(chooser.filename());
}

// The folder that holds a chosen file, without a final separator.
std::string FolderOf(const std::string& path) { return WithoutTrailingSeparator(FolderPart(path)); }

// The window with its controls, in the drawing order: picture, labels, the
// controls of a run (hidden until one starts), buttons.
class DialogWindow final : public DialogView {
 public:
  DialogWindow()
      : outcomeStyles_{{FL_WHITE, kTahoma, kFontSize}, {kErrorColour, kTahoma, kFontSize}},
        window_(kWidth, kHeight, kProgramTitle),
        picture_("backdrop.jpg", kBackdropJpeg),
        backdrop_(0, 0, kWidth, kHeight),
        byline_(201, 186, 65, 13, " By Tavinel "),
        link_(170, 200, 13),
        line_(8, 138, 444, 18),
        bar_(8, 160, 444, 16),
        exportButton_(8, 183, 75, 25, "Export"),
        browseButton_(88, 183, 75, 25, "Browse"),
        picturesButton_(8, 158, 130, 20, "Textures as PNG"),
        importButton_(377, 183, 75, 25, "Import"),
        cancelButton_(377, 183, 75, 25, "Cancel"),
        outcome_(8, kOutcomeTop, 444, kOutcomeHeight),
        openButton_(8, kEndButtonsTop, 75, 25, "Open folder"),
        replaceButton_(160, kEndButtonsTop, 140, 25, "Replace edited files"),
        closeButton_(377, kEndButtonsTop, 75, 25, "Close") {
    window_.end();
    window_.resizable(nullptr);   // its controls keep their places when it grows
    window_.color(kPanelColour);  // below the picture, once the window grows
    window_.size_range(kWidth, kHeight, kWidth, kHeight);  // fixed border
    int x, y, w, h;
    Fl::screen_work_area(x, y, w, h);
    window_.position(x + (w - kWidth) / 2, y + (h - kHeight) / 2);

    backdrop_.box(FL_NO_BOX);
    if (picture_.w() > 0) backdrop_.image(picture_);

    // The byline may be wider than its box where Tahoma is missing; it is not
    // clipped, so the fallback face never cuts it.
    byline_.box(FL_NO_BOX);
    byline_.align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_TOP);
    byline_.labelfont(kTahomaBold);
    byline_.labelsize(kFontSize);
    byline_.labelcolor(FL_WHITE);

    // The entry in hand, then the closing line: read-only, but its text can
    // be selected and copied (a folder's path, an error).
    line_.box(FL_FLAT_BOX);
    line_.color(kPanelColour);
    line_.selection_color(kLinkColour);
    line_.textfont(kTahoma);
    line_.textsize(kFontSize);
    line_.textcolor(FL_WHITE);
    line_.hide();

    bar_.box(FL_FLAT_BOX);
    bar_.color(kPanelColour);
    bar_.selection_color(kLinkColour);
    bar_.labelfont(kTahomaBold);
    bar_.labelsize(kFontSize);
    bar_.labelcolor(FL_WHITE);
    bar_.hide();

    // The whole outcome, wrapped, scrolled when long; its text can be
    // selected and copied.
    outcome_.box(FL_FLAT_BOX);
    outcome_.color(kPanelColour);
    outcome_.selection_color(kLinkColour);
    outcome_.textfont(kTahoma);
    outcome_.textsize(kFontSize);
    outcome_.textcolor(FL_WHITE);
    outcome_.wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
    outcome_.buffer(outcomeText_);
    outcome_.highlight_data(&outcomeStyle_, outcomeStyles_, 2, 'A', nullptr, nullptr);
    outcome_.hide();

    // On the picture: white, without a box of its own.
    picturesButton_.labelcolor(FL_WHITE);
    picturesButton_.tooltip("Export writes textures as PNG images instead of DDS (not BC7 ones)");
    for (Fl_Button* button : std::initializer_list<Fl_Button*>{&exportButton_, &browseButton_, &picturesButton_,
                                                              &importButton_, &cancelButton_, &openButton_,
                                                              &replaceButton_, &closeButton_}) {
      button->labelfont(kTahoma);
      button->labelsize(kFontSize);
    }
    for (Fl_Widget* hidden : {static_cast<Fl_Widget*>(&cancelButton_), static_cast<Fl_Widget*>(&openButton_),
                              static_cast<Fl_Widget*>(&replaceButton_), static_cast<Fl_Widget*>(&closeButton_)})
      hidden->hide();
  }

  // Connects the controls to the dialog's handlers, which get it as user data.
  void Attach(OptionDialog& dialog) {
    dialog_ = &dialog;
    link_.Attach(dialog);
    browseButton_.callback([](Fl_Widget*, void* d) { static_cast<OptionDialog*>(d)->OnBrowseClicked(); }, &dialog);
    picturesButton_.callback(
        [](Fl_Widget* w, void* d) {
          static_cast<OptionDialog*>(d)->OnPicturesToggled(static_cast<Fl_Check_Button*>(w)->value() != 0);
        },
        &dialog);
    exportButton_.callback([](Fl_Widget*, void* d) { static_cast<OptionDialog*>(d)->OnExportClicked(); }, &dialog);
    importButton_.callback([](Fl_Widget*, void* d) { static_cast<OptionDialog*>(d)->OnImportClicked(); }, &dialog);
    openButton_.callback([](Fl_Widget*, void* d) { static_cast<OptionDialog*>(d)->OnOpenFolderClicked(); }, &dialog);
    replaceButton_.callback([](Fl_Widget*, void* d) { static_cast<OptionDialog*>(d)->OnReplaceEditsClicked(); },
                            &dialog);
    // The close box, Escape (which FLTK sends to the window's callback too),
    // the Close button and, during a run, the Cancel button.
    const auto close = [](Fl_Widget*, void* d) { static_cast<OptionDialog*>(d)->OnCloseRequested(); };
    window_.callback(close, &dialog);
    closeButton_.callback(close, &dialog);
    cancelButton_.callback(close, &dialog);
  }

  // The modal run: returns when the window is closed. With an archive to
  // browse, its browser opens over the window.
  void ShowModal(const std::string& browse) {
    window_.show();
    if (!browse.empty()) dialog_->OpenInBrowser(browse);
    while (window_.shown()) Fl::wait();
    if (browser_) browser_->Hide();
  }

  std::optional<std::string> PickFile(const std::string& title, const std::string& filter) override {
    Fl_Native_File_Chooser fileChooser(Fl_Native_File_Chooser::BROWSE_FILE);
    fileChooser.title(title.c_str());
    const std::string chooserFilter = ToChooserFilter(filter);
    fileChooser.filter(chooserFilter.c_str());
    std::optional<std::string> file = Choose(fileChooser, RememberedFolder(kArchiveFolderKey, HomeFolder()));
    if (file) {
      archiveFolder_ = FolderOf(*file);
      Remember(kArchiveFolderKey, archiveFolder_);
    }
    return file;
  }

  std::optional<std::string> PickFolder(const std::string& title, const std::string& startFolder) override {
    Fl_Native_File_Chooser folderChooser(Fl_Native_File_Chooser::BROWSE_DIRECTORY);
    folderChooser.title(title.c_str());
    // The folder the dialog names, else the folder chosen last, else the
    // archive's: the export's folder or the edited files usually lie beside it.
    std::optional<std::string> folder = Choose(
        folderChooser, !startFolder.empty()
                           ? startFolder
                           : RememberedFolder(kFolderKey, archiveFolder_.empty() ? HomeFolder() : archiveFolder_));
    if (folder) Remember(kFolderKey, WithoutTrailingSeparator(*folder));
    return folder;
  }

  bool Confirm(const std::string& question) override {
    return fl_choice("%s", "No", "Yes", nullptr, question.c_str()) == 1;
  }

  Outcome Run(const std::function<Outcome()>& operation) override {
    {
      std::lock_guard lock(progressMutex_);
      ended_ = false;
    }
    for (Fl_Widget* hidden : {static_cast<Fl_Widget*>(&exportButton_), static_cast<Fl_Widget*>(&browseButton_),
                              static_cast<Fl_Widget*>(&picturesButton_), static_cast<Fl_Widget*>(&importButton_),
                              static_cast<Fl_Widget*>(&outcome_), static_cast<Fl_Widget*>(&openButton_),
                              static_cast<Fl_Widget*>(&replaceButton_), static_cast<Fl_Widget*>(&closeButton_)})
      hidden->hide();
    Resize(kHeight);
    line_.textcolor(FL_WHITE);
    line_.value("");
    line_.show();
    bar_.show();
    cancelButton_.activate();
    cancelButton_.show();
    // The window goes on drawing and answering (the link, the close box)
    // while the operation runs; its progress arrives through Fl::awake.
    return RunBesideWindow(operation, [] { Fl::awake(); }, [] {
      Fl::wait();
      return true;
    });
  }

  void ShowProgress(const RunProgress& progress) override {
    std::lock_guard lock(progressMutex_);
    // What the window shows of it, without the warnings kept for the end.
    pendingProgress_.done = progress.done;
    pendingProgress_.count = progress.count;
    pendingProgress_.entry = progress.entry;
    if (progressPosted_) return;
    // One update in the window's queue at a time: it shows the latest.
    progressPosted_ = Fl::awake([](void* w) { static_cast<DialogWindow*>(w)->ApplyProgress(); }, this) == 0;
  }

  void ShowStopping() override {
    cancelButton_.deactivate();
    line_.value("Stopping...");
  }

  void ShowEnd(const RunProgress& progress, const std::string& folder, bool replaceEdits) override {
    {
      std::lock_guard lock(progressMutex_);
      ended_ = true;
    }
    // The closing line, then every warning and error; the failures in red.
    std::string text = progress.closingLine, styles(progress.closingLine.size(), progress.failed ? 'B' : 'A');
    for (const std::string& problem : progress.problems) {
      text += "\n" + problem;
      styles += 'A' + std::string(problem.size(), problem.starts_with("ERROR") ? 'B' : 'A');
    }
    outcomeText_.text(text.c_str());
    outcomeStyle_.text(styles.c_str());
    line_.hide();
    bar_.hide();
    cancelButton_.hide();
    Resize(kEndHeight);
    outcome_.show();
    if (!folder.empty()) openButton_.show();
    if (replaceEdits) replaceButton_.show();
    closeButton_.show();
    closeButton_.take_focus();
    window_.redraw();
  }

  void ShowBrowser(std::shared_ptr<const BrowsedArchive> archive) override {
    if (browser_) browser_->Hide();
    browser_ = std::make_unique<BrowseWindow>(std::move(archive), *dialog_, kTahoma, kPanelColour);
    browser_->Show();
  }

  void Close() override {
    if (browser_) browser_->Hide();
    window_.hide();
  }

  void SetLinkStyle(const FontStyle& style) override {
    if (style == link_.Style()) return;
    link_.SetStyle(style);
    // The label has no background: the picture below must be drawn again.
    window_.redraw();
  }

  void OpenAddress(const std::string& address) override { OpenOnDesktop(address, false); }

  bool OpenFolder(const std::string& folder) override { return OpenOnDesktop(folder, true); }

 private:
  static constexpr Fl_Color kPanelColour = 0x1A1A3000;  // a dark blue, as the picture's lower part
  static constexpr Fl_Color kLinkColour = 0x9191FF00;
  static constexpr Fl_Color kErrorColour = 0xFF8C8C00;

  // On the window's thread: the latest progress, unless the run has ended.
  void ApplyProgress() {
    RunProgress progress;
    {
      std::lock_guard lock(progressMutex_);
      progressPosted_ = false;
      if (ended_) return;
      progress = pendingProgress_;
    }
    Show(progress);
    line_.value(progress.entry.c_str());
  }

  // The window's height, fixed at that.
  void Resize(int height) {
    window_.size_range(kWidth, height, kWidth, height);
    window_.size(kWidth, height);
  }

  void Show(const RunProgress& progress) {
    bar_.maximum(progress.count > 0 ? static_cast<float>(progress.count) : 1.0f);
    bar_.value(static_cast<float>(progress.done));
    const std::string label =
        progress.count > 0 ? std::to_string(progress.done) + " of " + std::to_string(progress.count) : "";
    bar_.copy_label(label.c_str());
  }

  // Declared before the window: the outcome's display refers to them.
  Fl_Text_Buffer outcomeText_, outcomeStyle_;
  Fl_Text_Display::Style_Table_Entry outcomeStyles_[2];
  Fl_Double_Window window_;
  Fl_JPEG_Image picture_;
  Picture backdrop_;
  Fl_Box byline_;
  LinkLabel link_;
  Fl_Output line_;
  Fl_Progress bar_;
  Fl_Button exportButton_;
  Fl_Button browseButton_;
  Fl_Check_Button picturesButton_;
  Fl_Button importButton_;
  Fl_Button cancelButton_;
  Fl_Text_Display outcome_;
  Fl_Button openButton_;
  Fl_Button replaceButton_;
  Fl_Button closeButton_;
  OptionDialog* dialog_ = nullptr;
  std::unique_ptr<BrowseWindow> browser_;  // the archive shown last
  std::string archiveFolder_;  // of the archive chosen in this run
  std::mutex progressMutex_;
  RunProgress pendingProgress_;
  bool progressPosted_ = false, ended_ = false;
};

// False when there is no display to show the window on.
bool OpenDisplay() {
#ifdef _WIN32
  return true;  // a Windows desktop always has one
#else
  // FLTK 1.3 speaks X11 only (a Wayland desktop is reached through its X
  // server) and ends the process when it cannot connect, so the connection is
  // made here first.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  fl_open_display(display);
  return true;
#endif
}

DialogRun ShowDialogWindow(Options& options) {
  if (!OpenDisplay()) return {};
  // Makes Fl::awake work: the operation's thread wakes the window with it.
  Fl::lock();
  RegisterFonts();
  Fl::scheme("gtk+");
  fl_message_title_default(kProgramTitle);
  fl_message_hotspot(0);  // message boxes at the centre of the screen
  fl_close = "OK";

  DialogConsole console;
  DialogWindow view;
  OptionDialog dialog(view, console, options, HasTerminal());
  view.Attach(dialog);
  view.ShowModal(options.browse);
  return {.shown = true, .outcome = dialog.Result()};
}

}  // namespace

#ifdef _WIN32
// Part of the program itself on Windows.
DialogRun ShowOptionDialog(Options& options) { return ShowDialogWindow(options); }
#endif

}  // namespace korvath

#ifndef _WIN32
// The module's one entry (DialogWindow.h).
extern "C" __attribute__((visibility("default"))) void KorvathShowDialogWindow(korvath::Options* options,
                                                                               korvath::DialogRun* run) {
  *run = korvath::ShowDialogWindow(*options);
}
#endif
