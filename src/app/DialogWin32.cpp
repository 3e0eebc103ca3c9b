// The option dialog in plain Win32: a window that paints its picture and its
// two labels itself, two push buttons, and the system's own pickers.
#include "app/DialogWindow.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commdlg.h>
#include <ole2.h>
#include <olectl.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <cstddef>
#include <string>

#include "app/Dialog.h"
#include "app/StdConsole.h"

namespace korvath {

// The backdrop picture, embedded by the build.
extern const unsigned char kBackdropJpeg[];
extern const std::size_t kBackdropJpegSize;

namespace {

constexpr int kWidth = 460, kHeight = 215;
// Tahoma 8 points at 96 pixels per inch: a character height of 11 pixels.
constexpr int kFontHeight = 11;
constexpr COLORREF kLinkColour = RGB(145, 145, 255);
constexpr COLORREF kBylineColour = RGB(255, 255, 255);
// Not IDOK or IDCANCEL, which the keyboard sends for Enter and Escape.
constexpr int kExportId = 101, kImportId = 102;
constexpr wchar_t kClassName[] = L"KorvathOptionDialog";

using platform::Narrow;
using platform::Widen;

// Releases a COM interface when it goes out of scope.
template <typename T>
struct TComPtr {
  T* p = nullptr;
  TComPtr() = default;
  TComPtr(const TComPtr&) = delete;
  TComPtr& operator=(const TComPtr&) = delete;
  ~TComPtr() {
    if (p != nullptr) p->Release();
  }
  T* operator->() const { return p; }
};

HFONT MakeFont(const TFontStyle& Style) {
  return ::CreateFontW(-kFontHeight, 0, 0, 0, Style.Bold ? FW_BOLD : FW_NORMAL, Style.Italic, Style.Underline, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
}

// The console of a dialog run: its messages are modal boxes.
class TDialogConsole : public StdConsole {
 public:
  void ShowMessage(std::string_view text) override {
    ::MessageBoxW(nullptr, Widen(text).c_str(), Widen(kProgramTitle).c_str(), MB_OK);
  }
};

// A text drawn on the window without a background of its own.
struct TLabel {
  std::wstring Caption;
  RECT Bounds;
  HFONT Font = nullptr;
  COLORREF Colour;

  void Draw(HDC Dc) const {
    const HGDIOBJ old = ::SelectObject(Dc, Font);
    ::SetTextColor(Dc, Colour);
    RECT r = Bounds;
    ::DrawTextW(Dc, Caption.c_str(), static_cast<int>(Caption.size()), &r,
                DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX);
    ::SelectObject(Dc, old);
  }
};

// The window with its controls: the picture and the labels are painted by the
// window itself, lowest first; the buttons are child windows above them.
class TDialogWindow final : public IDialogView {
 public:
  TDialogWindow() {
    plainFont = MakeFont({.Bold = false});
    Label2 = {L" By Tavinel ", {201, 186, 201 + 65, 186 + 13}, MakeFont({}), kBylineColour};
    lbl_Halvorn = {L"", {170, 200, 170, 200 + 13}, nullptr, kLinkColour};
    LoadPicture();
  }

  ~TDialogWindow() override {
    if (window != nullptr) ::DestroyWindow(window);
    for (HFONT font : {plainFont, Label2.Font, lbl_Halvorn.Font})
      if (font != nullptr) ::DeleteObject(font);
  }

  TDialogWindow(const TDialogWindow&) = delete;
  TDialogWindow& operator=(const TDialogWindow&) = delete;

  // Creates the hidden window; false when the system has no desktop for it.
  bool Create() {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = kClassName;
    if (!::RegisterClassExW(&windowClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;

    // A fixed dialog border whose title bar has only the close box.
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    RECT frame{0, 0, kWidth, kHeight};
    ::AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int w = frame.right - frame.left, h = frame.bottom - frame.top;
    RECT desktop{0, 0, w, h};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &desktop, 0);
    const int x = desktop.left + (desktop.right - desktop.left - w) / 2;
    const int y = desktop.top + (desktop.bottom - desktop.top - h) / 2;
    window = ::CreateWindowExW(exStyle, kClassName, Widen(kProgramTitle).c_str(), style, x, y, w, h, nullptr,
                               nullptr, instance, this);
    if (window == nullptr) return false;

    btn_Export = MakeButton(L"Export", 8, 183, kExportId);
    btn_Import = MakeButton(L"Import", 377, 183, kImportId);
    return btn_Export != nullptr && btn_Import != nullptr;
  }

  void Attach(TVisualOption& Form) {
    form = &Form;
    lbl_Halvorn.Caption = Widen(Form.lbl_HalvornCaption());
    SetLinkStyle(TFontStyle{});
  }

  // The modal run: returns when the window is closed.
  void ShowModal() {
    ::ShowWindow(window, SW_SHOW);
    ::UpdateWindow(window);
    ::SetFocus(btn_Export);
    MSG message;
    while (window != nullptr && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (::IsDialogMessageW(window, &message)) continue;
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }

  std::optional<std::string> PickFile(const std::string& Title, const std::string& Filter) override {
    // "desc|pattern" pairs become "desc\0pattern\0", ended by one more "\0".
    std::wstring filter = Widen(Filter) + L'|';
    for (wchar_t& c : filter)
      if (c == L'|') c = L'\0';
    const std::wstring title = Widen(Title);
    std::wstring file(32768, L'\0');
    OPENFILENAMEW OpenD_Input{};
    OpenD_Input.lStructSize = sizeof OpenD_Input;
    OpenD_Input.hwndOwner = window;
    OpenD_Input.lpstrFilter = filter.c_str();
    OpenD_Input.nFilterIndex = 1;
    OpenD_Input.lpstrFile = file.data();
    OpenD_Input.nMaxFile = static_cast<DWORD>(file.size());
    OpenD_Input.lpstrTitle = title.c_str();
    OpenD_Input.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!::GetOpenFileNameW(&OpenD_Input)) return std::nullopt;
    return Narrow(file.c_str());
  }

  std::optional<std::string> PickFolder(const std::string& Title) override {
    TComPtr<IFileOpenDialog> SelectFolderD;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                  reinterpret_cast<void**>(&SelectFolderD.p))))
      return std::nullopt;
    FILEOPENDIALOGOPTIONS options = 0;
    SelectFolderD->GetOptions(&options);
    SelectFolderD->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    SelectFolderD->SetTitle(Widen(Title).c_str());
    // A cancel is a failure result too.
    if (FAILED(SelectFolderD->Show(window))) return std::nullopt;
    TComPtr<IShellItem> item;
    if (FAILED(SelectFolderD->GetResult(&item.p))) return std::nullopt;
    PWSTR path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::nullopt;
    const std::string folder = Narrow(path);
    ::CoTaskMemFree(path);
    return folder;
  }

  void Hide() override { ::ShowWindow(window, SW_HIDE); }

  void Close() override {
    // Ends the modal run: the loop stops once the window is gone.
    const HWND closing = window;
    window = nullptr;
    ::DestroyWindow(closing);
  }

  void SetLinkStyle(const TFontStyle& Style) override {
    if (lbl_Halvorn.Font != nullptr && Style == linkStyle) return;
    RECT dirty = lbl_Halvorn.Bounds;
    linkStyle = Style;
    if (lbl_Halvorn.Font != nullptr) ::DeleteObject(lbl_Halvorn.Font);
    lbl_Halvorn.Font = MakeFont(Style);
    // The label is as wide as its caption in the current font.
    const HDC dc = ::GetDC(window);
    const HGDIOBJ old = ::SelectObject(dc, lbl_Halvorn.Font);
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, lbl_Halvorn.Caption.c_str(), static_cast<int>(lbl_Halvorn.Caption.size()), &extent);
    ::SelectObject(dc, old);
    ::ReleaseDC(window, dc);
    lbl_Halvorn.Bounds.right = lbl_Halvorn.Bounds.left + extent.cx;
    // No background of its own: the picture below is painted again.
    ::UnionRect(&dirty, &dirty, &lbl_Halvorn.Bounds);
    ::InvalidateRect(window, &dirty, FALSE);
  }

  void OpenAddress(const std::string& Address) override {
    ::ShellExecuteW(window, L"open", Widen(Address).c_str(), nullptr, nullptr, SW_HIDE);
  }

 private:
  static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
    if (Message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(LParam);
      ::SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<TDialogWindow*>(::GetWindowLongPtrW(Window, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcW(Window, Message, WParam, LParam);
    return self->Handle(Window, Message, WParam, LParam);
  }

  LRESULT Handle(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam) {
    switch (Message) {
      case WM_ERASEBKGND:
        return 1;  // WM_PAINT covers the whole client area
      case WM_PAINT:
        Paint(Window);
        return 0;
      case WM_COMMAND:
        if (form != nullptr && HIWORD(WParam) == BN_CLICKED) {
          if (LOWORD(WParam) == kExportId) form->btn_ExportClick();
          if (LOWORD(WParam) == kImportId) form->btn_ImportClick();
        }
        return 0;
      case WM_MOUSEMOVE:
        TrackLink(LParam);
        return 0;
      case WM_MOUSELEAVE:
        tracking = false;
        LeaveLink();
        return 0;
      case WM_SETCURSOR:
        if (LOWORD(LParam) == HTCLIENT && CursorOverLink()) {
          ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(32649)));  // IDC_HAND
          return TRUE;
        }
        break;
      case WM_LBUTTONDOWN:
        pressedOnLink = overLink;
        return 0;
      case WM_LBUTTONUP:
        if (pressedOnLink && overLink && form != nullptr) form->lbl_HalvornClick();
        pressedOnLink = false;
        return 0;
      case WM_CLOSE:
        // The close box or the system menu; DestroyWindow follows through Close.
        if (form != nullptr) form->FormClose();
        return 0;
      case WM_NCDESTROY:
        ::SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
        if (window == Window) window = nullptr;
        break;
      default:
        break;
    }
    return ::DefWindowProcW(Window, Message, WParam, LParam);
  }

  HWND MakeButton(const wchar_t* Caption, int X, int Y, int Id) {
    const HWND button = ::CreateWindowExW(0, L"BUTTON", Caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                                          X, Y, 75, 25, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)),
                                          ::GetModuleHandleW(nullptr), nullptr);
    if (button != nullptr) ::SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(plainFont), FALSE);
    return button;
  }

  // The JPEG through the system's picture support, kept as its bitmap.
  void LoadPicture() {
    TComPtr<IStream> stream;
    stream.p = ::SHCreateMemStream(kBackdropJpeg, static_cast<UINT>(kBackdropJpegSize));
    if (stream.p == nullptr) return;
    if (FAILED(::OleLoadPicture(stream.p, static_cast<LONG>(kBackdropJpegSize), FALSE, IID_IPicture,
                                reinterpret_cast<void**>(&Image1.p))))
      return;
    OLE_HANDLE handle = 0;
    if (FAILED(Image1->get_Handle(&handle))) return;
    picture = reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle));
    BITMAP info{};
    if (::GetObjectW(picture, sizeof info, &info) == 0) picture = nullptr;
    pictureSize = {info.bmWidth, info.bmHeight};
  }

  // Everything painted at once off screen, so a change of the link's font
  // does not flicker.
  void Paint(HWND Window) {
    PAINTSTRUCT paint;
    const HDC dc = ::BeginPaint(Window, &paint);
    const HDC canvas = ::CreateCompatibleDC(dc);
    const HBITMAP buffer = ::CreateCompatibleBitmap(dc, kWidth, kHeight);
    const HGDIOBJ oldBuffer = ::SelectObject(canvas, buffer);
    const RECT all{0, 0, kWidth, kHeight};
    ::FillRect(canvas, &all, ::GetSysColorBrush(COLOR_BTNFACE));
    if (picture != nullptr) {
      const HDC source = ::CreateCompatibleDC(dc);
      const HGDIOBJ oldPicture = ::SelectObject(source, picture);
      ::BitBlt(canvas, 0, 0, pictureSize.cx, pictureSize.cy, source, 0, 0, SRCCOPY);
      ::SelectObject(source, oldPicture);
      ::DeleteDC(source);
    }
    ::SetBkMode(canvas, TRANSPARENT);
    Label2.Draw(canvas);
    lbl_Halvorn.Draw(canvas);
    ::BitBlt(dc, 0, 0, kWidth, kHeight, canvas, 0, 0, SRCCOPY);
    ::SelectObject(canvas, oldBuffer);
    ::DeleteObject(buffer);
    ::DeleteDC(canvas);
    ::EndPaint(Window, &paint);
  }

  // The link label's mouse events, from the window's own.
  void TrackLink(LPARAM Position) {
    const POINT point{static_cast<short>(LOWORD(Position)), static_cast<short>(HIWORD(Position))};
    if (!::PtInRect(&lbl_Halvorn.Bounds, point)) {
      LeaveLink();
      return;
    }
    if (!tracking) {
      TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
      tracking = ::TrackMouseEvent(&track) != 0;
    }
    overLink = true;
    if (form != nullptr) form->lbl_HalvornMouseMove();
  }

  bool CursorOverLink() const {
    POINT point;
    return ::GetCursorPos(&point) && ::ScreenToClient(window, &point) && ::PtInRect(&lbl_Halvorn.Bounds, point);
  }

  void LeaveLink() {
    if (!overLink) return;
    overLink = false;
    if (form != nullptr) form->lbl_HalvornMouseLeave();
  }

  HWND window = nullptr;
  TVisualOption* form = nullptr;
  TComPtr<IPicture> Image1;
  HBITMAP picture = nullptr;  // owned by Image1
  SIZE pictureSize{};
  HFONT plainFont = nullptr;
  TLabel Label2;
  TLabel lbl_Halvorn;
  TFontStyle linkStyle;
  HWND btn_Export = nullptr;
  HWND btn_Import = nullptr;
  bool tracking = false, overLink = false, pressedOnLink = false;
};

}  // namespace

TDialogRun ShowOptionDialog(Options& options) {
  // The folder picker and the picture are COM objects of this thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  TDialogRun run;
  {
    TDialogConsole console;
    TDialogWindow view;
    if (view.Create()) {
      TVisualOption VisualOption(view, console, options);
      view.Attach(VisualOption);
      view.ShowModal();
      run = {.Shown = true, .result = VisualOption.Result()};
    }
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  return run;
}

}  // namespace korvath
