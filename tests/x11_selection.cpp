// Prints the text of the PRIMARY selection, the text last selected with the
// mouse, as UTF-8; exits with 1 when there is none.
// Usage: x11_selection
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <thread>

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x11_selection: cannot open the display\n");
    return 1;
  }
  // The selection's owner writes the text into a property of this window.
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom property = XInternAtom(display, "X11_SELECTION_TEXT", False);
  XConvertSelection(display, XA_PRIMARY, utf8, property, window, CurrentTime);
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
