// The option dialog in plain Win32: a window that paints its picture, its two
// labels and a run's progress bar itself, push buttons, a read-only line for
// the entry in hand and the closing line, and the system's own pickers.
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
#include <mutex>
#include <string>

#include "app/Dialog.h"
#include "app/StdConsole.h"
#include "util/Paths.h"
#include "util/Process.h"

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
constexpr COLORREF kPanelColour = RGB(0x1A, 0x1A, 0x30);  // a dark blue, as the picture's lower part
constexpr COLORREF kErrorColour = RGB(0xFF, 0x8C, 0x8C);
// The line of text and the progress bar of a run.
constexpr RECT kLineBounds{8, 138, 8 + 444, 138 + 18};
constexpr RECT kBarBounds{8, 160, 8 + 444, 160 + 16};
// Not IDOK or IDCANCEL, which the keyboard sends for Enter and Escape.
constexpr int kExportId = 101, kImportId = 102, kOpenFolderId = 103, kCloseId = 104, kLineId = 105;
// The window's own messages: new progress from the operation's thread, the
// end of the operation, and a message box asked for by that thread.
constexpr UINT kProgressMessage = WM_APP, kRunEndedMessage = WM_APP + 1, kShowMessage = WM_APP + 2;
constexpr wchar_t kClassName[] = L"KorvathOptionDialog";

using platform::Narrow;
using platform::Widen;

// Releases a COM interface when it goes out of scope.
template <typename T>
struct ComPtr {
  T* p = nullptr;
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (p != nullptr) p->Release();
  }
  T* operator->() const { return p; }
};

HFONT MakeFont(const FontStyle& style) {
  return ::CreateFontW(-kFontHeight, 0, 0, 0, style.bold ? FW_BOLD : FW_NORMAL, style.italic, style.underline, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
}

// The console of a dialog run: its messages are modal boxes over the window.
// The operation runs on a thread of its own; the window's thread shows the
// box while the operation waits for its OK.
class DialogConsole : public StdConsole {
 public:
  void SetOwner(HWND owner) { owner_ = owner; }

  void ShowMessage(std::string_view text) override {
    const std::wstring wide = Widen(text);
    if (owner_ != nullptr && ::GetWindowThreadProcessId(owner_, nullptr) != ::GetCurrentThreadId()) {
      ::SendMessageW(owner_, kShowMessage, 0, reinterpret_cast<LPARAM>(wide.c_str()));
      return;
    }
    ::MessageBoxW(owner_, wide.c_str(), Widen(kProgramTitle).c_str(), MB_OK);
  }

 private:
  HWND owner_ = nullptr;
};

// The folder the pickers fall back on: the user's own.
std::wstring HomeFolder() {
  std::wstring home(32768, L'\0');
  const DWORD n = ::GetEnvironmentVariableW(L"USERPROFILE", home.data(), static_cast<DWORD>(home.size()));
  home.resize(n < home.size() ? n : 0);
  return home;
}

// A text drawn on the window without a background of its own.
struct TextLabel {
  std::wstring caption;
  RECT bounds;
  HFONT font = nullptr;
  COLORREF colour;

  void Draw(HDC dc) const {
    const HGDIOBJ old = ::SelectObject(dc, font);
    ::SetTextColor(dc, colour);
    RECT r = bounds;
    ::DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &r,
                DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX);
    ::SelectObject(dc, old);
  }
};

// The window with its controls: the picture and the labels are painted by the
// window itself, lowest first; the buttons are child windows above them.
class DialogWindow final : public DialogView {
 public:
  DialogWindow() {
    plainFont_ = MakeFont({.bold = false});
    byline_ = {L" By Tavinel ", {201, 186, 201 + 65, 186 + 13}, MakeFont({}), kBylineColour};
    link_ = {L"", {170, 200, 170, 200 + 13}, nullptr, kLinkColour};
    LoadPicture();
  }

  ~DialogWindow() override {
    if (window_ != nullptr) ::DestroyWindow(window_);
    for (HFONT font : {plainFont_, byline_.font, link_.font})
      if (font != nullptr) ::DeleteObject(font);
    if (panelBrush_ != nullptr) ::DeleteObject(panelBrush_);
  }

  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;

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
    window_ = ::CreateWindowExW(exStyle, kClassName, Widen(kProgramTitle).c_str(), style, x, y, w, h, nullptr,
                                nullptr, instance, this);
    if (window_ == nullptr) return false;

    exportButton_ = MakeButton(L"Export", 8, 183, kExportId, true);
    importButton_ = MakeButton(L"Import", 377, 183, kImportId, true);
    openButton_ = MakeButton(L"Open folder", 8, 183, kOpenFolderId, false);
    closeButton_ = MakeButton(L"Close", 377, 183, kCloseId, false);
    // Read-only, but its text can be selected and copied (a folder's path, an error).
    line_ = ::CreateWindowExW(0, L"EDIT", L"", WS_CHILD | ES_READONLY | ES_AUTOHSCROLL, kLineBounds.left,
                              kLineBounds.top, kLineBounds.right - kLineBounds.left,
                              kLineBounds.bottom - kLineBounds.top, window_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(kLineId)), instance, nullptr);
    if (line_ != nullptr) ::SendMessageW(line_, WM_SETFONT, reinterpret_cast<WPARAM>(plainFont_), FALSE);
    panelBrush_ = ::CreateSolidBrush(kPanelColour);
    return exportButton_ != nullptr && importButton_ != nullptr && openButton_ != nullptr &&
           closeButton_ != nullptr && line_ != nullptr;
  }

  HWND Handle() const { return window_; }

  void Attach(OptionDialog& dialog) {
    dialog_ = &dialog;
    link_.caption = Widen(dialog.LinkCaption());
    SetLinkStyle(FontStyle{});
  }

  // The modal run: returns when the window is closed.
  void ShowModal() {
    ::ShowWindow(window_, SW_SHOW);
    ::UpdateWindow(window_);
    ::SetFocus(exportButton_);
    MSG message;
    while (window_ != nullptr && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (::IsDialogMessageW(window_, &message)) continue;
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }

  std::optional<std::string> PickFile(const std::string& title, const std::string& filter) override {
    // "desc|pattern" pairs become "desc\0pattern\0", ended by one more "\0".
    std::wstring nativeFilter = Widen(filter) + L'|';
    for (wchar_t& c : nativeFilter)
      if (c == L'|') c = L'\0';
    const std::wstring nativeTitle = Widen(title);
    std::wstring file(32768, L'\0');
    OPENFILENAMEW filePicker{};
    filePicker.lStructSize = sizeof filePicker;
    filePicker.hwndOwner = window_;
    filePicker.lpstrFilter = nativeFilter.c_str();
    filePicker.nFilterIndex = 1;
    filePicker.lpstrFile = file.data();
    filePicker.nMaxFile = static_cast<DWORD>(file.size());
    filePicker.lpstrTitle = nativeTitle.c_str();
    // The system keeps the folder that each program chose last, and starts
    // there when the initial folder is the one given at the program's first
    // use: the home folder, which it also starts in the first time.
    const std::wstring home = HomeFolder();
    filePicker.lpstrInitialDir = home.empty() ? nullptr : home.c_str();
    filePicker.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!::GetOpenFileNameW(&filePicker)) return std::nullopt;
    archiveFolder_ = Widen(WithoutTrailingSeparator(FolderPart(Narrow(file.c_str()))));
    return Narrow(file.c_str());
  }

  std::optional<std::string> PickFolder(const std::string& title, const std::string& startFolder) override {
    ComPtr<IFileOpenDialog> folderPicker;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                  reinterpret_cast<void**>(&folderPicker.p))))
      return std::nullopt;
    FILEOPENDIALOGOPTIONS options = 0;
    folderPicker->GetOptions(&options);
    folderPicker->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    folderPicker->SetTitle(Widen(title).c_str());
    // The system starts in the folder this program chose last; the first time
    // in the archive's, beside which the export's folder or the edited files
    // usually lie.
    ComPtr<IShellItem> start;
    const std::wstring first = startFolder.empty() ? archiveFolder_ : Widen(startFolder);
    if (!first.empty() && SUCCEEDED(::SHCreateItemFromParsingName(first.c_str(), nullptr, IID_IShellItem,
                                                                  reinterpret_cast<void**>(&start.p)))) {
      if (startFolder.empty())
        folderPicker->SetDefaultFolder(start.p);
      else
        folderPicker->SetFolder(start.p);
    }
    // A cancel is a failure result too.
    if (FAILED(folderPicker->Show(window_))) return std::nullopt;
    ComPtr<IShellItem> item;
    if (FAILED(folderPicker->GetResult(&item.p))) return std::nullopt;
    PWSTR path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::nullopt;
    const std::string folder = Narrow(path);
    ::CoTaskMemFree(path);
    return folder;
  }

  Outcome Run(const std::function<Outcome()>& operation) override {
    ::ShowWindow(exportButton_, SW_HIDE);
    ::ShowWindow(importButton_, SW_HIDE);
    ::ShowWindow(line_, SW_SHOW);
    running_ = true;
    ::InvalidateRect(window_, &kBarBounds, FALSE);
    const HWND window = window_;
    // The window goes on painting and answering (the link, the close box)
    // while the operation runs; its progress arrives as posted messages.
    return RunBesideWindow(operation, [window] { ::PostMessageW(window, kRunEndedMessage, 0, 0); }, [this] {
      MSG message;
      if (::GetMessageW(&message, nullptr, 0, 0) <= 0) return false;
      if (window_ == nullptr || !::IsDialogMessageW(window_, &message)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
      }
      return true;
    });
  }

  void ShowProgress(const RunProgress& progress) override {
    std::lock_guard lock(progressMutex_);
    pendingProgress_ = progress;
    // One update in the window's queue at a time: it shows the latest.
    if (!progressPosted_) progressPosted_ = ::PostMessageW(window_, kProgressMessage, 0, 0) != 0;
  }

  bool Confirm(const std::string& question) override {
    return ::MessageBoxW(window_, Widen(question).c_str(), Widen(kProgramTitle).c_str(), MB_YESNO | MB_ICONQUESTION) ==
           IDYES;
  }

  void ShowStopping() override { ::SetWindowTextW(line_, L"Stopping..."); }

  void ShowEnd(const RunProgress& progress, const std::string& folder, bool /*replaceEdits*/) override {
    {
      std::lock_guard lock(progressMutex_);
      ended_ = true;
    }
    progress_ = progress;
    failed_ = progress.failed;
    ::SetWindowTextW(line_, Widen(progress.closingLine).c_str());
    if (!folder.empty()) ::ShowWindow(openButton_, SW_SHOW);
    ::ShowWindow(closeButton_, SW_SHOW);
    ::SetFocus(closeButton_);
    ::InvalidateRect(window_, nullptr, FALSE);
  }

  void Close() override {
    // Ends the modal run: the loop stops once the window is gone.
    const HWND closing = window_;
    window_ = nullptr;
    ::DestroyWindow(closing);
  }

  void SetLinkStyle(const FontStyle& style) override {
    if (link_.font != nullptr && style == linkStyle_) return;
    RECT dirty = link_.bounds;
    linkStyle_ = style;
    if (link_.font != nullptr) ::DeleteObject(link_.font);
    link_.font = MakeFont(style);
    // The label is as wide as its caption in the current font.
    const HDC dc = ::GetDC(window_);
    const HGDIOBJ old = ::SelectObject(dc, link_.font);
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, link_.caption.c_str(), static_cast<int>(link_.caption.size()), &extent);
    ::SelectObject(dc, old);
    ::ReleaseDC(window_, dc);
    link_.bounds.right = link_.bounds.left + extent.cx;
    // No background of its own: the picture below is painted again.
    ::UnionRect(&dirty, &dirty, &link_.bounds);
    ::InvalidateRect(window_, &dirty, FALSE);
  }

  void OpenAddress(const std::string& address) override {
    ::ShellExecuteW(window_, L"open", Widen(address).c_str(), nullptr, nullptr, SW_HIDE);
  }

  void OpenFolder(const std::string& folder) override {
    ::ShellExecuteW(window_, L"explore", Widen(folder).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<DialogWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) return ::DefWindowProcW(hwnd, message, wparam, lparam);
    return self->Handle(hwnd, message, wparam, lparam);
  }

  LRESULT Handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case WM_ERASEBKGND:
        return 1;  // WM_PAINT covers the whole client area
      case WM_PAINT:
        Paint(hwnd);
        return 0;
      case WM_COMMAND:
        // IDCANCEL: Escape, through IsDialogMessage.
        if (dialog_ != nullptr && (LOWORD(wparam) == IDCANCEL || LOWORD(wparam) == kCloseId)) {
          dialog_->OnCloseRequested();
        } else if (dialog_ != nullptr && HIWORD(wparam) == BN_CLICKED) {
          if (LOWORD(wparam) == kExportId) dialog_->OnExportClicked();
          if (LOWORD(wparam) == kImportId) dialog_->OnImportClicked();
          if (LOWORD(wparam) == kOpenFolderId) dialog_->OnOpenFolderClicked();
        }
        return 0;
      case WM_CTLCOLORSTATIC:  // the read-only line
        if (reinterpret_cast<HWND>(lparam) == line_) {
          const HDC dc = reinterpret_cast<HDC>(wparam);
          ::SetTextColor(dc, failed_ ? kErrorColour : kBylineColour);
          ::SetBkColor(dc, kPanelColour);
          return reinterpret_cast<LRESULT>(panelBrush_);
        }
        break;
      case kProgressMessage:
        ApplyProgress();
        return 0;
      case kRunEndedMessage:
        return 0;  // wakes the run's message loop
      case kShowMessage:
        ::MessageBoxW(hwnd, reinterpret_cast<const wchar_t*>(lparam), Widen(kProgramTitle).c_str(), MB_OK);
        return 0;
      case WM_MOUSEMOVE:
        TrackLink(lparam);
        return 0;
      case WM_MOUSELEAVE:
        tracking_ = false;
        LeaveLink();
        return 0;
      case WM_SETCURSOR:
        if (LOWORD(lparam) == HTCLIENT && CursorOverLink()) {
          ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(32649)));  // IDC_HAND
          return TRUE;
        }
        break;
      case WM_LBUTTONDOWN:
        pressedOnLink_ = overLink_;
        return 0;
      case WM_LBUTTONUP:
        if (pressedOnLink_ && overLink_ && dialog_ != nullptr) dialog_->OnLinkClicked();
        pressedOnLink_ = false;
        return 0;
      case WM_CLOSE:
        // The close box or the system menu; DestroyWindow follows through Close.
        if (dialog_ != nullptr) dialog_->OnCloseRequested();
        return 0;
      case WM_NCDESTROY:
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        if (window_ == hwnd) window_ = nullptr;
        break;
      default:
        break;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
  }

  HWND MakeButton(const wchar_t* caption, int left, int top, int id, bool visible) {
    const DWORD style = WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON | (visible ? WS_VISIBLE : 0);
    const HWND button = ::CreateWindowExW(0, L"BUTTON", caption, style, left, top, 75, 25, window_,
                                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                          ::GetModuleHandleW(nullptr), nullptr);
    if (button != nullptr) ::SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(plainFont_), FALSE);
    return button;
  }

  // The JPEG through the system's picture support, kept as its bitmap.
  void LoadPicture() {
    ComPtr<IStream> stream;
    stream.p = ::SHCreateMemStream(kBackdropJpeg, static_cast<UINT>(kBackdropJpegSize));
    if (stream.p == nullptr) return;
    if (FAILED(::OleLoadPicture(stream.p, static_cast<LONG>(kBackdropJpegSize), FALSE, IID_IPicture,
                                reinterpret_cast<void**>(&pictureObject_.p))))
      return;
    OLE_HANDLE handle = 0;
    if (FAILED(pictureObject_->get_Handle(&handle))) return;
    picture_ = reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle));
    BITMAP info{};
    if (::GetObjectW(picture_, sizeof info, &info) == 0) picture_ = nullptr;
    pictureSize_ = {info.bmWidth, info.bmHeight};
  }

  // Everything painted at once off screen, so a change of the link's font
  // does not flicker.
  void Paint(HWND hwnd) {
    PAINTSTRUCT paint;
    const HDC dc = ::BeginPaint(hwnd, &paint);
    const HDC canvas = ::CreateCompatibleDC(dc);
    const HBITMAP buffer = ::CreateCompatibleBitmap(dc, kWidth, kHeight);
    const HGDIOBJ oldBuffer = ::SelectObject(canvas, buffer);
    const RECT all{0, 0, kWidth, kHeight};
    ::FillRect(canvas, &all, ::GetSysColorBrush(COLOR_BTNFACE));
    if (picture_ != nullptr) {
      const HDC source = ::CreateCompatibleDC(dc);
      const HGDIOBJ oldPicture = ::SelectObject(source, picture_);
      ::BitBlt(canvas, 0, 0, pictureSize_.cx, pictureSize_.cy, source, 0, 0, SRCCOPY);
      ::SelectObject(source, oldPicture);
      ::DeleteDC(source);
    }
    ::SetBkMode(canvas, TRANSPARENT);
    byline_.Draw(canvas);
    link_.Draw(canvas);
    if (running_) DrawBar(canvas);
    ::BitBlt(dc, 0, 0, kWidth, kHeight, canvas, 0, 0, SRCCOPY);
    ::SelectObject(canvas, oldBuffer);
    ::DeleteObject(buffer);
    ::DeleteDC(canvas);
    ::EndPaint(hwnd, &paint);
  }

  // The bar: filled as far as the run has come, "3 of 6" over it.
  void DrawBar(HDC dc) const {
    ::FillRect(dc, &kBarBounds, panelBrush_);
    if (progress_.count > 0) {
      RECT done = kBarBounds;
      const LONG width = kBarBounds.right - kBarBounds.left;
      done.right = done.left + static_cast<LONG>(static_cast<double>(width) * static_cast<double>(progress_.done) /
                                                 static_cast<double>(progress_.count));
      const HBRUSH fill = ::CreateSolidBrush(kLinkColour);
      ::FillRect(dc, &done, fill);
      ::DeleteObject(fill);
      const std::wstring label = std::to_wstring(progress_.done) + L" of " + std::to_wstring(progress_.count);
      const HGDIOBJ old = ::SelectObject(dc, byline_.font);
      ::SetTextColor(dc, kBylineColour);
      RECT r = kBarBounds;
      ::DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &r,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      ::SelectObject(dc, old);
    }
  }

  // On the window's thread: the latest progress, unless the run has ended.
  void ApplyProgress() {
    {
      std::lock_guard lock(progressMutex_);
      progressPosted_ = false;
      if (ended_) return;
      progress_ = pendingProgress_;
    }
    ::SetWindowTextW(line_, Widen(progress_.entry).c_str());
    ::InvalidateRect(window_, &kBarBounds, FALSE);
  }

  // The link label's mouse events, from the window's own.
  void TrackLink(LPARAM position) {
    const POINT point{static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
    if (!::PtInRect(&link_.bounds, point)) {
      LeaveLink();
      return;
    }
    if (!tracking_) {
      TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window_, 0};
      tracking_ = ::TrackMouseEvent(&track) != 0;
    }
    overLink_ = true;
    if (dialog_ != nullptr) dialog_->OnLinkHovered();
  }

  bool CursorOverLink() const {
    POINT point;
    return ::GetCursorPos(&point) && ::ScreenToClient(window_, &point) && ::PtInRect(&link_.bounds, point);
  }

  void LeaveLink() {
    if (!overLink_) return;
    overLink_ = false;
    if (dialog_ != nullptr) dialog_->OnLinkLeft();
  }

  HWND window_ = nullptr;
  OptionDialog* dialog_ = nullptr;
  ComPtr<IPicture> pictureObject_;
  HBITMAP picture_ = nullptr;  // owned by pictureObject_
  SIZE pictureSize_{};
  HFONT plainFont_ = nullptr;
  TextLabel byline_;
  TextLabel link_;
  FontStyle linkStyle_;
  HWND exportButton_ = nullptr;
  HWND importButton_ = nullptr;
  HWND openButton_ = nullptr;
  HWND closeButton_ = nullptr;
  HWND line_ = nullptr;
  HBRUSH panelBrush_ = nullptr;
  bool tracking_ = false, overLink_ = false, pressedOnLink_ = false;
  std::wstring archiveFolder_;  // of the archive chosen in this run
  // The run: what the window shows (window's thread), and what the
  // operation's thread leaves for it.
  bool running_ = false, failed_ = false;
  RunProgress progress_;
  std::mutex progressMutex_;
  RunProgress pendingProgress_;
  bool progressPosted_ = false, ended_ = false;
};

}  // namespace

DialogRun ShowOptionDialog(Options& options) {
  // The folder picker and the picture are COM objects of this thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  DialogRun run;
  {
    DialogConsole console;
    DialogWindow view;
    if (view.Create()) {
      console.SetOwner(view.Handle());
      OptionDialog dialog(view, console, options, HasTerminal());
      view.Attach(dialog);
      view.ShowModal();
      run = {.shown = true, .outcome = dialog.Result()};
    }
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  return run;
}

}  // namespace korvath
