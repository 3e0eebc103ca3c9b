// The option dialog built with FLTK 1.3 over X11.
#include "app/DialogWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_JPEG_Image.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <string>

#include "app/Dialog.h"
#include "app/StdConsole.h"

namespace korvath {

// The backdrop picture, embedded by the build.
extern const unsigned char kBackdropJpeg[];

namespace {

constexpr int kWidth = 460, kHeight = 215;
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

// The console of a dialog run: its messages are modal boxes.
class DialogConsole : public StdConsole {
 public:
  void ShowMessage(std::string_view text) override { fl_alert("%s", std::string(text).c_str()); }
};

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

std::optional<std::string> Choose(Fl_Native_File_Chooser& chooser) {
  // 1 is a cancel, -1 an error of the picker; neither picks anything.
  if (chooser.show() != 0 || chooser.filename() == nullptr || *chooser.filename() == '\0') return std::nullopt;
  return std::string(chooser.filename());
}

// The window with its controls, in the drawing order: picture, labels, buttons.
class DialogWindow final : public DialogView {
 public:
  DialogWindow()
      : window_(kWidth, kHeight, kProgramTitle),
        picture_("backdrop.jpg", kBackdropJpeg),
        backdrop_(0, 0, kWidth, kHeight),
        byline_(201, 186, 65, 13, " By Tavinel "),
        link_(170, 200, 13),
        exportButton_(8, 183, 75, 25, "Export"),
        importButton_(377, 183, 75, 25, "Import") {
    window_.end();
    window_.size_range(kWidth, kHeight, kWidth, kHeight);  // fixed border
    int x, y, w, h;
    Fl::screen_work_area(x, y, w, h);
    window_.position(x + (w - kWidth) / 2, y + (h - kHeight) / 2);

    backdrop_.box(FL_NO_BOX);
    backdrop_.align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT);
    if (picture_.w() > 0) backdrop_.image(picture_);

    // The byline may be wider than its box where Tahoma is missing; it is not
    // clipped, so the fallback face never cuts it.
    byline_.box(FL_NO_BOX);
    byline_.align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_TOP);
    byline_.labelfont(kTahomaBold);
    byline_.labelsize(kFontSize);
    byline_.labelcolor(FL_WHITE);

    for (Fl_Button* button : {&exportButton_, &importButton_}) {
      button->labelfont(kTahoma);
      button->labelsize(kFontSize);
    }
  }

  // Connects the controls to the dialog's handlers, which get it as user data.
  void Attach(OptionDialog& dialog) {
    link_.Attach(dialog);
    exportButton_.callback([](Fl_Widget*, void* d) { static_cast<OptionDialog*>(d)->OnExportClicked(); }, &dialog);
    importButton_.callback([](Fl_Widget*, void* d) { static_cast<OptionDialog*>(d)->OnImportClicked(); }, &dialog);
    window_.callback(
        [](Fl_Widget*, void* d) {
          // FLTK closes a window on Escape too; only the close box does here.
          if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
          static_cast<OptionDialog*>(d)->OnCloseRequested();
        },
        &dialog);
  }

  // The modal run: returns when the window is closed.
  void ShowModal() {
    window_.show();
    while (window_.shown()) Fl::wait();
  }

  std::optional<std::string> PickFile(const std::string& title, const std::string& filter) override {
    Fl_Native_File_Chooser fileChooser(Fl_Native_File_Chooser::BROWSE_FILE);
    fileChooser.title(title.c_str());
    const std::string chooserFilter = ToChooserFilter(filter);
    fileChooser.filter(chooserFilter.c_str());
    return Choose(fileChooser);
  }

  std::optional<std::string> PickFolder(const std::string& title) override {
    Fl_Native_File_Chooser folderChooser(Fl_Native_File_Chooser::BROWSE_DIRECTORY);
    folderChooser.title(title.c_str());
    return Choose(folderChooser);
  }

  void Hide() override {
    window_.hide();
    Fl::flush();  // gone from the screen before the operation starts
  }

  void Close() override { window_.hide(); }

  void SetLinkStyle(const FontStyle& style) override {
    if (style == link_.Style()) return;
    link_.SetStyle(style);
    // The label has no background: the picture below must be drawn again.
    window_.redraw();
  }

  void OpenAddress(const std::string& address) override { StartDetached({"xdg-open", address}); }

 private:
  Fl_Double_Window window_;
  Fl_JPEG_Image picture_;
  Fl_Box backdrop_;
  Fl_Box byline_;
  LinkLabel link_;
  Fl_Button exportButton_;
  Fl_Button importButton_;
};

}  // namespace

DialogRun ShowOptionDialog(Options& options) {
  // FLTK 1.3 speaks X11 only (a Wayland desktop is reached through its X
  // server) and ends the process when it cannot connect, so the connection is
  // made here first.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return {};
  fl_open_display(display);
  RegisterFonts();
  Fl::scheme("gtk+");
  fl_message_title_default(kProgramTitle);
  fl_message_hotspot(0);  // message boxes at the centre of the screen
  fl_close = "OK";

  DialogConsole console;
  DialogWindow view;
  OptionDialog dialog(view, console, options);
  view.Attach(dialog);
  view.ShowModal();
  return {.shown = true, .outcome = dialog.Result()};
}

}  // namespace korvath
