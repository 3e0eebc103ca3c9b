// Asks a window to close the way a window manager's close box does: a
// WM_DELETE_WINDOW message, which the window must have announced in its
// WM_PROTOCOLS. Usage: dialog_close <window id>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dialog_close <window id>\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "dialog_close: cannot open the display\n");
    return 1;
  }
  const Window window = std::strtoul(argv[1], nullptr, 0);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);

  Atom* announced = nullptr;
  int count = 0;
  bool accepts = false;
  if (XGetWMProtocols(display, window, &announced, &count)) {
    for (int i = 0; i < count; ++i) accepts = accepts || announced[i] == deleteWindow;
    XFree(announced);
  }
  if (!accepts) {
    std::fprintf(stderr, "dialog_close: the window does not take WM_DELETE_WINDOW\n");
    return 1;
  }

  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(deleteWindow);
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
