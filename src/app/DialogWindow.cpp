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

Fl_Font FontFor(const TFontStyle& Style) {
  if (Style.Bold) return Style.Italic ? kTahomaBoldItalic : kTahomaBold;
  return Style.Italic ? kTahomaItalic : kTahoma;
}

// The console of a dialog run: its messages are modal boxes.
class TDialogConsole : public StdConsole {
 public:
  void ShowMessage(std::string_view text) override { fl_alert("%s", std::string(text).c_str()); }
};

// A text label used as a link: it draws its own text (FLTK fonts have no
// underline), sizes itself to its caption and reports the mouse to the form.
class TLinkLabel : public Fl_Box {
 public:
  TLinkLabel(int X, int Y, int H) : Fl_Box(X, Y, 0, H) {
    box(FL_NO_BOX);
    align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_TOP);
    labelsize(kFontSize);
    labelcolor(fl_rgb_color(145, 145, 255));
  }

  // The caption comes from the form.
  void SetForm(TVisualOption& Form) {
    form = &Form;
    copy_label(Form.lbl_HalvornCaption().c_str());
    SetStyle(TFontStyle{});
  }
  const TFontStyle& Style() const { return style; }

  void SetStyle(const TFontStyle& Style) {
    style = Style;
    labelfont(FontFor(style));
    fl_font(labelfont(), labelsize());
    size(static_cast<int>(fl_width(label()) + 0.5), h());
  }

  int handle(int Event) override {
    switch (Event) {
      case FL_ENTER:
        window()->cursor(FL_CURSOR_HAND);
        form->lbl_HalvornMouseMove();
        return 1;
      case FL_MOVE:
        form->lbl_HalvornMouseMove();
        return 1;
      case FL_LEAVE:
        window()->cursor(FL_CURSOR_DEFAULT);
        form->lbl_HalvornMouseLeave();
        return 1;
      case FL_PUSH:
        return 1;
      case FL_RELEASE:
        if (Fl::event_inside(this)) form->lbl_HalvornClick();
        return 1;
      default:
        return Fl_Box::handle(Event);
    }
  }

  void draw() override {
    fl_font(labelfont(), labelsize());
    fl_color(labelcolor());
    const int baseline = y() + fl_height() - fl_descent();
    fl_draw(label(), x(), baseline);
    if (style.Underline) fl_xyline(x(), baseline + 1, x() + w() - 1);
  }

 private:
  TVisualOption* form = nullptr;
  TFontStyle style;
};

std::optional<std::string> Choose(Fl_Native_File_Chooser& Chooser) {
  // 1 is a cancel, -1 an error of the picker; neither picks anything.
  if (Chooser.show() != 0 || Chooser.filename() == nullptr || *Chooser.filename() == '\0') return std::nullopt;
  return std::string(Chooser.filename());
}

// The window with its controls, in the drawing order: picture, labels, buttons.
class TDialogWindow final : public IDialogView {
 public:
  TDialogWindow()
      : window(kWidth, kHeight, kProgramTitle),
        picture("backdrop.jpg", kBackdropJpeg),
        Image1(0, 0, kWidth, kHeight),
        Label2(201, 186, 65, 13, " By Tavinel "),
        lbl_Halvorn(170, 200, 13),
        btn_Export(8, 183, 75, 25, "Export"),
        btn_Import(377, 183, 75, 25, "Import") {
    window.end();
    window.size_range(kWidth, kHeight, kWidth, kHeight);  // fixed border
    int x, y, w, h;
    Fl::screen_work_area(x, y, w, h);
    window.position(x + (w - kWidth) / 2, y + (h - kHeight) / 2);

    Image1.box(FL_NO_BOX);
    Image1.align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT);
    if (picture.w() > 0) Image1.image(picture);

    // The byline may be wider than its box where Tahoma is missing; it is not
    // clipped, so the fallback face never cuts it.
    Label2.box(FL_NO_BOX);
    Label2.align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_TOP);
    Label2.labelfont(kTahomaBold);
    Label2.labelsize(kFontSize);
    Label2.labelcolor(FL_WHITE);

    for (Fl_Button* button : {&btn_Export, &btn_Import}) {
      button->labelfont(kTahoma);
      button->labelsize(kFontSize);
    }
  }

  // Connects the controls to the form's handlers, which get it as user data.
  void Attach(TVisualOption& Form) {
    lbl_Halvorn.SetForm(Form);
    btn_Export.callback([](Fl_Widget*, void* form) { static_cast<TVisualOption*>(form)->btn_ExportClick(); },
                        &Form);
    btn_Import.callback([](Fl_Widget*, void* form) { static_cast<TVisualOption*>(form)->btn_ImportClick(); },
                        &Form);
    window.callback(
        [](Fl_Widget*, void* form) {
          // FLTK closes a window on Escape too; only the close box does here.
          if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
          static_cast<TVisualOption*>(form)->FormClose();
        },
        &Form);
  }

  // The modal run: returns when the window is closed.
  void ShowModal() {
    window.show();
    while (window.shown()) Fl::wait();
  }

  std::optional<std::string> PickFile(const std::string& Title, const std::string& Filter) override {
    Fl_Native_File_Chooser OpenD_Input(Fl_Native_File_Chooser::BROWSE_FILE);
    OpenD_Input.title(Title.c_str());
    const std::string filter = ToChooserFilter(Filter);
    OpenD_Input.filter(filter.c_str());
    return Choose(OpenD_Input);
  }

  std::optional<std::string> PickFolder(const std::string& Title) override {
    Fl_Native_File_Chooser SelectFolderD(Fl_Native_File_Chooser::BROWSE_DIRECTORY);
    SelectFolderD.title(Title.c_str());
    return Choose(SelectFolderD);
  }

  void Hide() override {
    window.hide();
    Fl::flush();  // gone from the screen before the operation starts
  }

  void Close() override { window.hide(); }

  void SetLinkStyle(const TFontStyle& Style) override {
    if (Style == lbl_Halvorn.Style()) return;
    lbl_Halvorn.SetStyle(Style);
    // The label has no background: the picture below must be drawn again.
    window.redraw();
  }

  void OpenAddress(const std::string& Address) override { StartDetached({"xdg-open", Address}); }

 private:
  Fl_Double_Window window;
  Fl_JPEG_Image picture;
  Fl_Box Image1;
  Fl_Box Label2;
  TLinkLabel lbl_Halvorn;
  Fl_Button btn_Export;
  Fl_Button btn_Import;
};

}  // namespace

TDialogRun ShowOptionDialog(Options& options) {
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

  TDialogConsole console;
  TDialogWindow view;
  TVisualOption VisualOption(view, console, options);
  view.Attach(VisualOption);
  view.ShowModal();
  return {.Shown = true, .result = VisualOption.Result()};
}

}  // namespace korvath
