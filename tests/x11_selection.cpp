// Prints the text of the PRIMARY selection, the text last selected with the
// mouse, or with --clipboard of the CLIPBOARD selection, the text last copied
// (where Wine puts what a Windows program copies), as UTF-8; exits with 1 when
// there is none.
// Usage: x11_selection [--clipboard]
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
  const bool clipboard = argc == 2 && std::strcmp(argv[1], "--clipboard") == 0;
  if (argc > 2 || (argc == 2 && !clipboard)) {
    std::fprintf(stderr, "usage: x11_selection [--clipboard]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x11_selection: cannot open the display\n");
    return 1;
  }
  // The selection's owner writes the text into a property of this window.
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom property = XInternAtom(display, "X11_SELECTION_TEXT", False);
  const Atom selection = clipboard ? XInternAtom(display, "CLIPBOARD", False) : XA_PRIMARY;
  XConvertSelection(display, selection, utf8, property, window, CurrentTime);
  XFlush(display);

  XEvent event;
  bool answered = false;
  for (int i = 0; i < 100 && !answered; ++i) {
    answered = XCheckTypedWindowEvent(display, window, SelectionNotify, &event);
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!answered || event.xselection.property == None) {
    std::fprintf(stderr, "x11_selection: no selection\n");
    return 1;
  }
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                         &after, &data) != Success ||
      data == nullptr) {
    std::fprintf(stderr, "x11_selection: the selection cannot be read\n");
    return 1;
  }
  std::fwrite(data, 1, count, stdout);
  XFree(data);
  XCloseDisplay(display);
  return 0;
}
