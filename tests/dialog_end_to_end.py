#!/usr/bin/env python3
"""The option dialog end to end, as a user clicks through it, under a private X
server (Xvfb) driven by xdotool: the program is started without arguments,
Export or Import is clicked, the archive is chosen in the file chooser and the
folder in the folder chooser. Halfway through the run the window must show the
progress (the bar, the entry in hand); at the end, the closing line (the last
line before "Done.") and the buttons Open folder, which hands the folder to the
desktop's opener, and Close. The window is closed with Close or Escape. With a
terminal the program then prints the closing prompt and waits for ENTER;
without one (standard input and output no terminal, as when it is started
from a desktop menu) it ends at once. It must end with exit code 0, having
printed exactly the expected lines and written exactly what the same
operation writes from the command line (the import leaving its input as it
was), with no GTK warning on standard error, and with the folders chosen kept
for the next run's choosers. The picture must reach the window's left edge.

The window's texts are read from the PRIMARY selection after selecting them
with the mouse. The run is held halfway by standard output: a pipe filled
beforehand so that exactly the lines up to the third entry's fit.

FLTK's file chooser is either GTK's (through GTK 2, where it is installed) or
FLTK's own; a fresh HOME per run holds the FLTK preference that picks one, so
the user's own settings stay out of it.

With --wm openbox the display has a window manager, as a user's desktop
has: it frames, places and stacks the windows and gives the keyboard to a
window when it opens or is clicked, and each window the program opens must
have the keyboard without the test handing it over. Without it the test
raises the windows and gives them the keyboard itself.

With --wine WINE the program (--exe) is the Windows build, run by Wine in a
Wine desktop of its own (see Session), with the system's file choosers
(--chooser windows) and without a terminal.

Every step leaves a screenshot; on failure they are kept, with the program's
output, in the folder given by --keep.

  dialog_end_to_end.py --exe korvath-arc --screenshot x11_screenshot --selection x11_selection
                       --archive example.arc --operation export|import --chooser gtk|fltk
                       --terminal yes|no --close button|escape --keep DIR [--wm openbox]
                       [--pictures DIR]
  dialog_end_to_end.py --exe korvath-arc.exe --wine wine --chooser windows --terminal no ...
"""
import argparse
import ctypes
import difflib
import fcntl
import getpass
import hashlib
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from PIL import Image

TITLE = "Korvath ARC Tool"
FILE_TITLE = "Select the ARC file"
FOLDER_TITLE = "Select the folder"
WINE_FOLDER_TITLE = "Browse for Folder"
WINE_ACTIVE_TITLE = (50, 150, 250)  # the colour of the title bar of Wine's active window
PROMPT = "Press ENTER to exit."
# Client-area points inside the two buttons (Export at 8,183 and Import at
# 377,183, each 75 by 25); at the end of a run Open folder and Close stand
# in their places.
BUTTONS = {"export": (45, 195), "import": (414, 195)}
# At the end the window grows; its buttons move below the outcome.
OPEN_FOLDER, CLOSE = (45, 308), (414, 308)
# The client area as the window opens.
DIALOG_SIZE = (460, 215)
# The line of text (8,138, 444 by 18) and the progress bar (8,160, 444 by 16).
LINE = (138 + 9, 8, 8 + 444)
# At the end, the outcome's first line (its area is 8,138, 444 by 150), and
# the height of its lines.
OUTCOME = (138 + 9, 8 + 20)
OUTCOME_LINE = 14
BAR = (160 + 1, 8, 8 + 444)  # a row above the bar's label
# The entry the run is held at.
HELD_AT = 3
# F_SETPIPE_SZ, F_GETPIPE_SZ (Linux).
SETPIPE_SZ, GETPIPE_SZ = 1031, 1032
# Generous: the tests share a loaded machine.
WAIT = 90

BANNER = ["Korvath ARC Tool", "By Tavinel", "https://tavinel.example", ""]
ENTRIES = [r"ui\message\menu_eng", r"ui\texture\icons_BM", r"ui\texture\backdrop_NM",
           r"sound\se\click", r"stage\st101\layout", r"stage\st101\preview"]
IMPORTED = [".gmd", ".tex", ".tex", ".rif", ".xfs", ".dat"]


def progress_lines(operation):
    """The console lines up to the last entry's."""
    if operation == "export":
        lines = ["Exporting files from game.arc to out...", "", "File Count: 6", ""]
        lines += [f"Exporting {i}|6 = {name}" for i, name in enumerate(ENTRIES, 1)]
    else:
        lines = ["Importing files from mod to game.arc...", "", "File Count: 6", ""]
        lines += [f"Importing {i}|6 = {name}{ext}" for i, (name, ext) in enumerate(zip(ENTRIES, IMPORTED), 1)]
    return BANNER + lines


def entry_shown(operation, i):
    """What the window shows of the i-th entry: its name as the progress line gives it."""
    return progress_lines(operation)[len(BANNER) + 3 + i].split(" = ", 1)[1]


def closing_line(operation, data, path=str):
    """The line before "Done.", which names what the run on the archive and
    folder in data wrote, its path as path() gives it."""
    if operation == "export":
        return f"Wrote 6 files into {path(data / 'out')}"
    return f"Wrote {path(data / 'game.arc.NEW')}: 1 of 6 entries changed"


def expected_lines(operation, data, terminal, path=str):
    changed = ["Changed ui\\message\\menu_eng.txt"] if operation == "import" else []
    lines = progress_lines(operation) + changed + [closing_line(operation, data, path), "Done.", ""]
    return lines + ["", PROMPT] if terminal else lines


class Failure(Exception):
    pass


class Xlib:
    """The few Xlib calls that the session makes itself, through ctypes."""
    _lib = None

    def __init__(self, display_name):
        if Xlib._lib is None:
            lib = ctypes.CDLL("libX11.so.6")
            display, window, atom, ulong = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong
            for name, result, arguments in [
                    ("XOpenDisplay", display, [ctypes.c_char_p]),
                    ("XDefaultRootWindow", window, [display]),
                    ("XInternAtom", atom, [display, ctypes.c_char_p, ctypes.c_int]),
                    ("XGetWindowProperty", ctypes.c_int,
                     [display, window, atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, atom,
                      ctypes.POINTER(atom), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ulong),
                      ctypes.POINTER(ulong), ctypes.POINTER(ctypes.c_void_p)]),
                    ("XChangeProperty", ctypes.c_int,
                     [display, window, atom, atom, ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]),
                    ("XCreateSimpleWindow", window,
                     [display, window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint,
                      ulong, ulong]),
                    ("XMapWindow", ctypes.c_int, [display, window]),
                    ("XDestroyWindow", ctypes.c_int, [display, window]),
                    ("XSync", ctypes.c_int, [display, ctypes.c_int]),
                    ("XFree", ctypes.c_int, [ctypes.c_void_p]),
                    ("XCloseDisplay", ctypes.c_int, [display])]:
                function = getattr(lib, name)
                function.restype, function.argtypes = result, arguments
            Xlib._lib = lib
        self.x = Xlib._lib
        self.display = self.x.XOpenDisplay(display_name.encode())
        if not self.display:
            raise Failure(f"cannot open the display {display_name}")
        self.root = self.x.XDefaultRootWindow(self.display)

    def close(self):
        self.x.XCloseDisplay(self.display)

    def atom(self, name):
        return self.x.XInternAtom(self.display, name.encode(), 0)

    def has_property(self, window, name):
        kind, size, count, after, data = (ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(),
                                          ctypes.c_void_p())
        found = self.x.XGetWindowProperty(self.display, window, self.atom(name), 0, 1, 0, 0, ctypes.byref(kind),
                                          ctypes.byref(size), ctypes.byref(count), ctypes.byref(after),
                                          ctypes.byref(data))
        if data.value:
            self.x.XFree(data)
        return found == 0 and kind.value != 0

    def map_new_window(self):
        window = self.x.XCreateSimpleWindow(self.display, self.root, 0, 0, 10, 10, 0, 0, 0)
        self.x.XMapWindow(self.display, window)
        self.x.XSync(self.display, 0)
        return window

    def destroy(self, window):
        self.x.XDestroyWindow(self.display, window)
        self.x.XSync(self.display, 0)

    def set_property(self, window, name, text):
        self.x.XChangeProperty(self.display, window, self.atom(name), self.atom("STRING"), 8, 0, text.encode(),
                               len(text))
        self.x.XSync(self.display, 0)


def digest(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def tree(folder):
    """Every file below the folder, by its relative path, with its digest."""
    root = Path(folder)
    return {str(p.relative_to(root)): digest(p) for p in sorted(root.rglob("*")) if p.is_file()}


class Session:
    """The program on a private X server, driven as a user drives it. With
    args.wine it is the Windows program under Wine, in a Wine desktop of its
    own (a window on this X server that holds the program's windows, each
    drawn with Wine's frame and title bar), with the system's file choosers;
    its texts are copied with Ctrl+C, which Wine hands on as the X clipboard,
    its paths are Windows paths (Wine's drive Z: is /), and its lines end with
    CR LF."""

    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.shots = work / "shots"
        self.shots.mkdir()
        self.step = 0
        self.xvfb = None
        self.window_manager = None
        self.program = None
        self.env = None
        self.terminal = None
        self.filler = 0
        self.stdout_pipe = None
        self.drainer = None
        self.wine = getattr(args, "wine", None)
        self.wine_env = None
        self.desktop = None
        # Under Wine: where each window's client area begins in its X window.
        self.frames = {}
        self.last_click = 0.0
        (work / "stdout.txt").write_bytes(b"")
        if self.wine:
            # The suite's Wine prefix (WINEPREFIX) and its running server;
            # Wine's own texts (the folder chooser's title) in English.
            self.wine_env = {**os.environ, "WINEDEBUG": "-all", "LANG": "C"}
            self.wine_env.pop("DISPLAY", None)
            self.wine_env.setdefault("WINEPREFIX", str(Path.home() / ".wine"))

    # --- the platform ------------------------------------------------------

    def path(self, path):
        """A path as the program takes and prints it."""
        return "Z:" + str(path).replace("/", "\\") if self.wine else str(path)

    def lines_bytes(self, lines):
        """The bytes the program writes for these lines."""
        end = "\r\n" if self.wine else "\n"
        return "".join(line + end for line in lines).encode()

    def command(self, *arguments):
        """The program's command line (paths as path() gives them)."""
        exe = str(Path(self.args.exe).resolve())
        return [self.wine, exe, *arguments] if self.wine else [exe, *arguments]

    def run_command_line(self, *arguments, cwd):
        """The program run from the command line, without a window."""
        subprocess.run(self.command(*arguments), cwd=cwd, env=self.wine_env, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, timeout=WAIT)

    def printed_lines(self):
        """The lines the program printed, the last one empty when they end with a line end."""
        return (self.work / "stdout.txt").read_bytes().decode().replace("\r\n", "\n").split("\n")

    def chooser_preferences(self):
        """Where the program keeps the folders its choosers start in: in HOME,
        or under Wine in the application data of the Wine prefix's user."""
        if self.wine:
            return (Path(self.wine_env["WINEPREFIX"]) / "drive_c" / "users" / getpass.getuser() / "AppData" /
                    "Roaming" / CHOOSER_PREFS[1] / CHOOSER_PREFS[2])
        return self.work.joinpath("home", *CHOOSER_PREFS)

    # --- the X server and the program -------------------------------------

    def start_xvfb(self):
        # -noreset: without it the server resets when its last client leaves,
        # and a program that connects during the reset cannot open the display.
        read, write = os.pipe()
        with open(self.work / "xvfb.log", "wb") as log:
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write), "-noreset", "-nolisten", "tcp", "-screen", "0", "1024x768x24"],
                pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=log)
        os.close(write)
        number = b""
        deadline = time.monotonic() + WAIT
        with os.fdopen(read, "rb", buffering=0) as pipe:
            while not number.endswith(b"\n"):
                remaining = deadline - time.monotonic()
                if remaining <= 0 or not select.select([pipe], [], [], remaining)[0]:
                    break
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            raise Failure("Xvfb did not start: " + (self.work / "xvfb.log").read_text(errors="replace"))
        home = self.work / "home"
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("XDG_", "DBUS_", "GTK", "WAYLAND_", "SESSION_MANAGER"))}
        # The desktop's opener is a stand-in that notes its arguments.
        bin_folder = self.work / "bin"
        bin_folder.mkdir()
        opener = bin_folder / "xdg-open"
        opener.write_text('#!/bin/sh\nfor a in "$@"; do printf "%s\\n" "$a"; done >>"$0.log"\n')
        opener.chmod(0o755)
        self.env.update(DISPLAY=":" + number.decode().strip(), HOME=str(home), NO_AT_BRIDGE="1",
                        PATH=f"{bin_folder}:{os.environ.get('PATH', '/usr/bin:/bin')}")
        if self.args.wm == "openbox":
            self.start_window_manager()
        if self.wine:
            self.start_wine_desktop()

    def start_wine_desktop(self):
        """The Wine desktop of this run: a copy of the program under a name of
        its own runs in a desktop of its own (a setting of that name in the
        registry), which Wine opens on this run's X server, whatever other
        runs share the Wine server. The suite's Wine server has no display,
        so its default desktop would show nothing."""
        name = f"korvath-arc-{os.getpid()}"
        self.desktop = name
        copy = self.work / f"{name}.exe"
        shutil.copyfile(self.args.exe, copy)
        self.args.exe = str(copy)
        self.wine_registry("add", f"HKCU\\Software\\Wine\\AppDefaults\\{name}.exe\\Explorer", "/v", "Desktop",
                           "/d", name, "/f")
        self.wine_registry("add", "HKCU\\Software\\Wine\\Explorer\\Desktops", "/v", name, "/d", "1024x768", "/f")
        self.env.update(WINEDEBUG="-all", LANG="C", WINEPREFIX=self.wine_env["WINEPREFIX"])

    def wine_registry(self, *arguments):
        subprocess.run([self.wine, "reg", *arguments], env=self.wine_env, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=WAIT)

    def start_window_manager(self):
        """Openbox with Debian's settings, as a desktop user has it: focus by
        click, new windows focused unless that would steal the focus, placed
        by the window manager and framed. The program starts once the window
        manager has taken the screen (it names its check window on the root)."""
        with open(self.work / "openbox.log", "wb") as log:
            self.window_manager = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                                   stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        x = Xlib(self.env["DISPLAY"])
        try:
            def running():
                if self.window_manager.poll() is not None:
                    raise Failure(f"openbox ended with {self.window_manager.returncode}: " +
                                  (self.work / "openbox.log").read_text(errors="replace"))
                return True
            self.wait_until("the window manager to take the screen",
                            lambda: running() and x.has_property(x.root, "_NET_SUPPORTING_WM_CHECK"))
            # Openbox names its check window early in its start, and a window
            # mapped before its event loop runs may wait unmanaged until the
            # next event reaches it. A window of the test's own is mapped and,
            # with a root property touched meanwhile to wake the window
            # manager, waited for until the window manager has taken it.
            probe = x.map_new_window()

            def managed():
                x.set_property(x.root, "KORVATH_TEST_WAKE", str(time.monotonic()))
                return running() and x.has_property(probe, "WM_STATE")
            self.wait_until("the window manager to manage a window", managed)
            x.destroy(probe)
        finally:
            x.close()

    def start_program(self, held_after, arguments=()):
        """Starts the program with standard output on a pipe that takes the
        first held_after bytes and then no more until drain(); standard input
        is a terminal when the run has one, else /dev/null."""
        read, write = os.pipe()
        fcntl.fcntl(write, SETPIPE_SZ, 4096)
        self.filler = fcntl.fcntl(write, GETPIPE_SZ) - held_after
        os.write(write, b"#" * self.filler)
        self.stdout_pipe = read
        stdin = subprocess.DEVNULL
        if self.args.terminal == "yes":
            self.terminal, stdin = pty.openpty()
        with open(self.work / "stderr.txt", "wb") as err:
            self.program = subprocess.Popen(self.command(*arguments), cwd=self.work, env=self.env,
                                            stdin=stdin, stdout=write, stderr=err)
        os.close(write)
        if self.terminal is not None:
            os.close(stdin)

    def drain(self):
        """Reads standard output from now on into stdout.txt, without the filler."""
        def copy():
            skip = self.filler
            with open(self.work / "stdout.txt", "ab") as out:
                while chunk := os.read(self.stdout_pipe, 65536):
                    dropped = min(skip, len(chunk))
                    skip -= dropped
                    out.write(chunk[dropped:])
                    out.flush()
        self.drainer = threading.Thread(target=copy, daemon=True)
        self.drainer.start()

    def press_enter(self):
        os.write(self.terminal, b"\r")

    def wait_exit(self):
        """The program's exit code, once its window has been closed."""
        try:
            return self.program.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end after its window was closed")

    def stop(self):
        for process in (self.program, self.window_manager, self.xvfb):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()
        if self.drainer is not None:
            self.drainer.join(timeout=WAIT)
        for fd in (self.stdout_pipe, self.terminal):
            if fd is not None:
                os.close(fd)
        self.stdout_pipe = self.terminal = None
        if self.desktop is not None:
            for key, value in ((f"AppDefaults\\{self.desktop}.exe", []), ("Explorer\\Desktops", ["/v", self.desktop])):
                try:
                    self.wine_registry("delete", f"HKCU\\Software\\Wine\\{key}", *value, "/f")
                except subprocess.SubprocessError:
                    pass
            self.desktop = None

    # --- waiting -----------------------------------------------------------

    def wait_until(self, what, condition, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while True:
            result = condition()
            if result:
                return result
            if self.program is not None and self.program.poll() is not None:
                raise Failure(f"the program ended (exit code {self.program.returncode}) while waiting for {what}")
            if time.monotonic() > deadline:
                raise Failure(f"timed out after {timeout} s waiting for {what}")
            time.sleep(0.1)

    def windows(self, title):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                               env=self.env, capture_output=True, text=True, timeout=WAIT)
        return found.stdout.split()

    def wait_window(self, title, client=None):
        """The window of that title, once it is shown. Under Wine, client is
        the size of its client area as it opens, which tells where that area
        lies in the window: Wine's frame is as wide left, right and below, and
        the title bar is above."""
        try:
            window = self.wait_until(f'the window "{title}"', lambda: self.windows(title))[0]
        except Failure:
            self.shot("screen")
            raise
        if self.wine and client:
            width, height = self.geometry(window)
            border = (width - client[0]) // 2
            self.frames[window] = (border, height - client[1] - border)
        return window

    def geometry(self, window):
        found = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=self.env, capture_output=True,
                               text=True, timeout=WAIT, check=True)
        values = dict(line.split("=", 1) for line in found.stdout.splitlines() if "=" in line)
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def wait_output(self, text):
        path = self.work / "stdout.txt"
        return self.wait_until(f'"{text}" on the console', lambda: text in path.read_text(errors="replace"))

    # --- acting ------------------------------------------------------------

    def xdotool(self, *command):
        subprocess.run(["xdotool", *command], env=self.env, check=True, timeout=WAIT,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def at(self, window, x, y):
        """A point of the window's client area as xdotool takes it."""
        left, top = self.frames.get(window, (0, 0))
        return str(x + left), str(y + top)

    def click(self, window, x, y, clicks=1):
        """Clicks into the window's client area. Under Wine a click is never
        taken for the second of a double click (which selects a word or a
        line of text): it comes half a second after the one before at the
        earliest, past Windows' double-click time."""
        if self.wine:
            time.sleep(max(0.0, self.last_click + 0.6 - time.monotonic()))
        repeat = ["--repeat", str(clicks), "--delay", "80"] if clicks > 1 else []
        self.xdotool("mousemove", "--window", window, *self.at(window, x, y), "click", *repeat, "1")
        self.last_click = time.monotonic()

    def shot(self, name, window=None):
        """A screenshot of the screen or of a window's client area."""
        self.step += 1
        path = self.shots / f"{self.step:02d}-{name}.png"
        subprocess.run([self.args.screenshot, str(path)] + ([window] if window else []), env=self.env,
                       timeout=WAIT, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if window in self.frames and path.is_file():
            left, top = self.frames[window]
            picture = Image.open(path)
            picture.crop((left, top, picture.width - left, picture.height - left)).save(path)
        return path

    def copied_text(self, window, x, y):
        """Under Wine: the whole text of the field at x, y, selected with
        Ctrl+A and copied with Ctrl+C, from the X clipboard, with LF line
        ends."""
        self.click(window, x, y)
        self.wait_keyboard(window)
        self.key("ctrl+a", "ctrl+c")
        found = subprocess.run([self.args.selection, "--clipboard"], env=self.env, capture_output=True,
                               timeout=WAIT)
        return found.stdout.decode(errors="replace").replace("\r\n", "\n") if found.returncode == 0 else None

    def line_text(self, window):
        """The window's line of text: scrolled to its start (Home), selected
        with the mouse from its left edge to far past its right one (a text
        longer than the line scrolls), then read from the PRIMARY selection."""
        y, left, right = LINE
        if self.wine:
            return self.copied_text(window, left, y)
        self.click(window, left, y)
        self.wait_keyboard(window)
        self.key("Home")
        self.xdotool("mousedown", "1")
        self.xdotool("mousemove", "--window", window, *self.at(window, right - 1, y))
        self.xdotool("mousemove", "--window", window, *self.at(window, right + 500, y), "mouseup", "1")
        found = subprocess.run([self.args.selection], env=self.env, capture_output=True, timeout=WAIT)
        return found.stdout.decode(errors="replace") if found.returncode == 0 else None

    def text_line(self, window, x, y, row=0, row_height=0):
        """A line of a text field or text display at x, y: the row-th one
        below it on the screen, selected whole by three clicks, from the
        PRIMARY selection; under Wine the row-th line of its whole text."""
        if self.wine:
            text = self.copied_text(window, x, y)
            lines = text.split("\n") if text is not None else []
            return lines[row] if row < len(lines) else None
        self.click(window, x, y + row * row_height, clicks=3)
        found = subprocess.run([self.args.selection], env=self.env, capture_output=True, timeout=WAIT)
        return found.stdout.decode(errors="replace").rstrip("\n") if found.returncode == 0 else None

    def outcome_line(self, window, row=0):
        """A line of the outcome, by its row (the first by default), wrapped
        or not."""
        y, x = OUTCOME
        return self.text_line(window, x, y, row, OUTCOME_LINE)

    def wait_line(self, window, text, read=None):
        shown = [None]
        read = read or self.line_text

        def matches():
            shown[0] = read(window)
            return shown[0] == text
        try:
            self.wait_until(f'"{text}" in the window', matches)
        except Failure as failure:
            self.shot("line", window)
            raise Failure(f"{failure}; it shows {shown[0]!r}") from None

    def bar_filled(self, window, name):
        """The part of the progress bar drawn in its fill colour, from a screenshot."""
        picture = Image.open(self.shot(name, window)).convert("RGB")
        y, left, right = BAR
        row = [picture.getpixel((x, y)) for x in range(left, right)]
        fill = (0x91, 0x91, 0xFF)
        return sum(1 for p in row if p == fill) / len(row)

    def wait_chooser(self, title):
        """The chooser's window, once it is shown; it must be the chooser that
        the run is about. FLTK's windows have the class "FLTK", GTK's the
        program's name; under Wine the choosers are the system's."""
        window = self.wait_window(title)
        if self.wine:
            return window
        fltk = window in subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "^FLTK$"], env=self.env,
                                        capture_output=True, text=True, timeout=WAIT).stdout.split()
        if fltk != (self.args.chooser == "fltk"):
            raise Failure(f'"{title}" is {"FLTK" if fltk else "GTK"}\'s chooser, not {self.args.chooser.upper()}\'s')
        return window

    def take_keyboard(self, window):
        """Raises the window above the others, for the screenshots and the
        mouse, and gives it the keyboard, as a user does by clicking its
        title: through the window manager where there is one (which would
        take back a focus set behind its back), in a Wine desktop by a click
        on the title bar that Wine draws, else directly."""
        if self.wine:
            top = self.frames.get(window, (0, 20))[1]
            self.xdotool("mousemove", "--window", window, "60", str(top // 2), "click", "1")
            self.wait_keyboard(window)
        elif self.window_manager is not None:
            self.xdotool("windowactivate", "--sync", window)
        else:
            self.xdotool("windowraise", window)
            self.xdotool("windowfocus", "--sync", window)

    def wait_keyboard(self, window):
        """A window that has just opened, or was just clicked into, or is the
        one left when another closed, must have the keyboard without more
        ado under a window manager or in a Wine desktop: a user types into it
        at once. Without either nothing hands the keyboard around, and the
        window takes it."""
        if self.wine:
            # Wine hands the keys to its active window, whichever of its X
            # windows has X's focus; it draws that window's title bar in its
            # active colour.
            self.wait_until(f"the window {window} to be active", lambda: self.wine_active(window), timeout=10)
            return
        if self.window_manager is None:
            self.take_keyboard(window)
            return
        active = [None]

        def has_it():
            found = subprocess.run(["xdotool", "getactivewindow"], env=self.env, capture_output=True, text=True,
                                   timeout=WAIT)
            active[0] = found.stdout.strip()
            return active[0] == window
        try:
            self.wait_until(f"the window {window} to be active", has_it, timeout=10)
        except Failure as failure:
            self.shot("keyboard")
            raise Failure(f"{failure}; the active window is {active[0]}") from None

    def wine_active(self, window):
        """Whether the title bar that Wine draws for the window (a row of
        pixels just below the frame's top edge) is mostly in the colour of
        the active window's."""
        path = self.work / "title.png"
        subprocess.run([self.args.screenshot, str(path), window], env=self.env, timeout=WAIT,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not path.is_file():
            return False
        picture = Image.open(path).convert("RGB")
        row = [picture.getpixel((x, 8)) for x in range(picture.width)]
        return sum(1 for p in row if p == WINE_ACTIVE_TITLE) > len(row) // 2

    def type(self, text):
        self.xdotool("type", "--delay", "30", text)

    def key(self, *keys):
        self.xdotool("key", "--delay", "30", *keys)

    def choose_archive(self, start, archive):
        """Chooses the archive in the file chooser, which must start in the
        folder start: the archive is typed relative to it when it lies there,
        else by its absolute path. The system's chooser under Wine takes the
        whole path in its file name field, which has the keyboard."""
        window = self.wait_chooser(FILE_TITLE)
        self.wait_keyboard(window)
        self.shot("file-chooser")
        if self.wine:
            self.key("ctrl+a")
            self.type(self.path(archive))
        elif self.args.chooser == "gtk":
            # The location entry has the keyboard and takes a name relative
            # to the folder shown. Whatever it holds already (a completion
            # that a slow machine let in first) is selected and replaced.
            self.key("ctrl+a")
            self.type(archive.name if archive.parent == start else str(archive))
        else:
            # The file name field holds the folder shown, ending with "/". Its
            # completion takes the rest of a name from the listed files only,
            # so the archive is chosen only when the filter lists it.
            if archive.parent != start:
                raise Failure("FLTK's chooser takes no whole path: it completes each folder as it is typed")
            self.key("End")
            self.type(archive.name[:3])
        self.shot("archive-typed")
        self.key("Return")
        self.wait_until(f'the chooser "{FILE_TITLE}" to close', lambda: window not in self.windows(FILE_TITLE))

    def choose_folder(self, folder):
        """Chooses the folder that the folder chooser starts in, the folder
        chosen last time: it is open already, so the chooser's OK (Return)
        chooses it. FLTK's chooser then answers with a trailing "/".

        The system's folder chooser under Wine has a title of its own (the
        program's is a line inside), and a path typed into its folder field
        is not taken: only the folder selected in its tree is. It selects the
        start folder once it has listed the folders above it, and OK before
        that would choose another one (the drive's root); so OK waits until
        the folder field, the control after the tree, names the folder."""
        title = WINE_FOLDER_TITLE if self.wine else FOLDER_TITLE
        window = self.wait_chooser(title)
        self.wait_keyboard(window)
        if self.wine:
            self.key("Tab")
            shown = [None]

            def names_it():
                self.key("ctrl+a", "ctrl+c")
                found = subprocess.run([self.args.selection, "--clipboard"], env=self.env, capture_output=True,
                                       timeout=WAIT)
                shown[0] = found.stdout.decode(errors="replace").strip() if found.returncode == 0 else None
                return shown[0] == folder.name
            try:
                self.wait_until(f'the folder chooser to select "{folder.name}"', names_it, timeout=5)
            except Failure:
                # Wine's folder chooser, when no file chooser came before it
                # in the process, stops at the drive on its way down to the
                # start folder. The rest of the way is opened as a user opens
                # it with the keyboard: Right opens the folder selected, and
                # its name typed selects a folder in it.
                if shown[0] != "(Z:)":
                    self.shot("folder-chooser")
                    raise
                self.key("shift+Tab")
                for name in folder.parts[1:]:
                    self.key("Right")
                    self.type(name)
                    time.sleep(1)  # the tree takes the next letters typed as a new name
                self.key("Tab")
                try:
                    self.wait_until(f'the folder chooser to select "{folder.name}"', names_it)
                except Failure:
                    self.shot("folder-chooser")
                    raise
        self.shot("folder-chooser")
        self.key("Return")
        self.wait_until(f'the chooser "{title}" to close', lambda: window not in self.windows(title))


PREFS_HEADER = "; FLTK preferences file format 1.0\n; vendor: {}\n; application: {}\n\n[.]\n\n"
CHOOSER_PREFS = (".fltk", "tavinel.example", "korvath-arc.prefs")


def prepare_home(home, chooser, remembered):
    prefs = home / ".fltk" / "fltk.org" / "fltk.prefs"
    prefs.parent.mkdir(parents=True)
    prefs.write_text(PREFS_HEADER.format("fltk.org", "fltk") +
                     f"[./options]\nFNFCUsesGTK:{1 if chooser == 'gtk' else 0}\n")
    # The folders of an earlier run, where the choosers start.
    ours = home.joinpath(*CHOOSER_PREFS)
    ours.parent.mkdir(parents=True)
    ours.write_text(PREFS_HEADER.format("tavinel.example", "korvath-arc") +
                    "".join(f"{key}:{value}\n" for key, value in remembered.items()))
    # GTK's chooser with its location entry shown; where it opens is the program's choice.
    settings = home / ".config" / "gtk-2.0" / "gtkfilechooser.ini"
    settings.parent.mkdir(parents=True)
    settings.write_text("[Filechooser Settings]\nLocationMode=filename-entry\n")
    # Where GTK keeps the list of recently used files.
    (home / ".local" / "share").mkdir(parents=True)


def remember_folders(session, remembered):
    """Under Wine, the folders of an earlier run (paths as the program takes
    them) in the preferences in the Wine prefix, where FLTK on Windows writes
    a backslash twice."""
    prefs = session.chooser_preferences()
    prefs.parent.mkdir(parents=True, exist_ok=True)
    escaped = {key: value.replace("\\", "\\\\") for key, value in remembered.items()}
    prefs.write_text(PREFS_HEADER.format("tavinel.example", "korvath-arc") +
                     "".join(f"{key}:{value}\n" for key, value in escaped.items()))


def remembered_folders(session):
    """The folders the program kept for its choosers."""
    lines = session.chooser_preferences().read_text().splitlines()
    kept = dict(line.split(":", 1) for line in lines if line and line[0] not in ";[")
    return {key: value.replace("\\\\", "\\") for key, value in kept.items()} if session.wine else kept


def run(args, work):
    session = Session(args, work)
    path = session.path
    data = work / "data"
    data.mkdir()
    archive = data / "game.arc"
    shutil.copyfile(args.archive, archive)
    (data / "notes.txt").write_text("not an archive\n")

    # What the command line makes of the same operation.
    reference = work / "reference"
    reference.mkdir()
    shutil.copyfile(args.archive, reference / "game.arc")
    if args.operation == "export":
        (data / "out").mkdir()
        session.run_command_line("-e", "game.arc", "out", cwd=reference)
        folder = data / "out"
        opened = folder
    else:
        session.run_command_line("-e", "game.arc", path(data / "mod"), cwd=reference)
        # An edited message, so that the rebuilt archive differs from the input.
        text = data / "mod" / "ui" / "message" / "menu_eng.txt"
        text.write_bytes(text.read_bytes().replace(b"\r\n", b" (edited)\r\n", 1))
        session.run_command_line("-i", "game.arc", path(data / "mod"), cwd=reference)
        folder = data / "mod"
        opened = data  # where the new archive is
    input_digest = digest(archive)

    # The folder chooser starts in the folder chosen last time, the file
    # chooser beside the archive chosen last time. The export through GTK's
    # chooser is a first run, whose file chooser starts in the home folder
    # (FLTK's completes the folders of a path as it is typed, so a whole path
    # is typed into GTK's only).
    home = work / "home"
    remembered = {"folder": path(folder)}
    first_run = args.operation == "export" and args.chooser == "gtk"
    if not first_run:
        remembered["archiveFolder"] = path(data)
    prepare_home(home, args.chooser, remembered)
    if session.wine:
        remember_folders(session, remembered)
    held_after = len(session.lines_bytes(progress_lines(args.operation)[:len(BANNER) + 4 + HELD_AT]))

    try:
        session.start_xvfb()
        session.start_program(held_after)
        dialog = session.wait_window(TITLE, DIALOG_SIZE)
        session.shot("dialog")
        # The picture, dark at its left edge, reaches the window's: no strip
        # of the window's light grey background beside it.
        idle = session.shot("window", dialog)
        if args.pictures:
            shutil.copyfile(idle, Path(args.pictures) / "dialog.png")
        picture = Image.open(idle).convert("RGB")
        if any(min(picture.getpixel((x, y))) > 128 for x in range(3) for y in range(picture.height)):
            raise Failure("a light strip runs down the window's left edge")
        session.click(dialog, *BUTTONS[args.operation])
        session.choose_archive(home if first_run else data, archive)
        session.choose_folder(folder)

        # Held at the third entry of six: its name, the bar at half.
        session.wait_line(dialog, entry_shown(args.operation, HELD_AT))
        filled = session.bar_filled(dialog, "held")
        if not 0.45 <= filled <= 0.55:
            raise Failure(f"the bar is filled to {filled:.0%} at entry {HELD_AT} of 6")
        session.drain()

        # The end: the outcome in place of the progress, the closing line first.
        session.wait_line(dialog, closing_line(args.operation, data, path), session.outcome_line)
        if args.pictures:
            # The outcome's line unselected: a click into the selection, past
            # the time in which it would count as a fourth click.
            time.sleep(1)
            session.click(dialog, OUTCOME[1], OUTCOME[0])
            shutil.copyfile(session.shot("end", dialog), Path(args.pictures) / "dialog-end.png")

        # Open folder hands the folder to the desktop's opener, here a
        # stand-in that notes it. On Windows the opener is the shell, which
        # under Wine shows the folder in Wine's file manager, in a window
        # named after it; a user closes that with Alt+F4.
        session.click(dialog, *OPEN_FOLDER)
        if session.wine:
            manager = session.wait_window(opened.name)
            session.wait_keyboard(manager)
            session.key("alt+F4")
            session.wait_until("the file manager to close", lambda: manager not in session.windows(opened.name))
        else:
            log = work / "bin" / "xdg-open.log"
            session.wait_until("the opener", lambda: log.is_file() and log.read_text().endswith("\n"))
            if log.read_text() != f"{opened}\n":
                raise Failure(f"the opener got {log.read_text()!r}, expected the folder {opened}")

        if args.close == "escape":
            session.wait_keyboard(dialog)
            session.key("Escape")
        else:
            session.click(dialog, *CLOSE)
        if args.terminal == "yes":
            session.wait_output(PROMPT)
            session.shot("prompt")
            session.press_enter()
        code = session.wait_exit()
    finally:
        session.stop()

    if code != 0:
        raise Failure(f"exit code {code}, expected 0")
    lines = session.printed_lines()
    if lines[-1] != "":
        raise Failure("the last line does not end with a line feed")
    expected = expected_lines(args.operation, data, args.terminal == "yes", path)
    if lines[:-1] != expected:
        raise Failure("console lines differ:\n" + "\n".join(
            difflib.unified_diff(expected, lines[:-1], "expected", "printed", lineterm="")))
    warnings = [line for line in (work / "stderr.txt").read_text(errors="replace").splitlines() if "Gtk-" in line]
    if warnings:
        raise Failure("GTK's warnings reached standard error:\n" + "\n".join(warnings))
    kept = remembered_folders(session)
    if kept != {"archiveFolder": path(data), "folder": path(folder)}:
        raise Failure(f"the folders kept for the next run are {kept}")
    if args.operation == "export":
        got, want = tree(data / "out"), tree(reference / "out")
        if got != want:
            raise Failure(f"exported files differ: got {sorted(got)}, expected {sorted(want)}")
    else:
        if digest(archive) != input_digest:
            raise Failure("the input archive was changed")
        if not (data / "game.arc.NEW").is_file():
            raise Failure("no game.arc.NEW")
        if digest(data / "game.arc.NEW") != digest(reference / "game.arc.NEW"):
            raise Failure("game.arc.NEW differs from the command line's")
        if digest(data / "game.arc.NEW") == input_digest:
            raise Failure("game.arc.NEW is the input unchanged")


def session_arguments(parser):
    """The arguments every session takes: the program, the X tools, the
    window manager, where a failure is kept."""
    parser.add_argument("--exe", required=True)
    parser.add_argument("--screenshot", required=True)
    parser.add_argument("--selection", required=True)
    parser.add_argument("--wm", choices=["none", "openbox"], default="none", help="the window manager on the display")
    parser.add_argument("--wine", help="Wine, to run the Windows program --exe with")
    parser.add_argument("--keep", required=True, help="folder for the screenshots and output of a failed run")


def main():
    parser = argparse.ArgumentParser()
    session_arguments(parser)
    parser.add_argument("--archive", required=True)
    parser.add_argument("--operation", choices=["export", "import"], required=True)
    parser.add_argument("--chooser", choices=["gtk", "fltk", "windows"], required=True)
    parser.add_argument("--terminal", choices=["yes", "no"], default="yes")
    parser.add_argument("--close", choices=["button", "escape"], default="button")
    parser.add_argument("--pictures", help="folder for pictures of the window before the run and at its end")
    args = parser.parse_args()

    return run_keeping(run, args, f"{args.operation} through the {args.chooser} chooser: "
                                  "window, lines, files and exit code as expected")


def run_keeping(run, args, success):
    """Runs run(args, work) in a scratch folder; on a failure, its screenshots
    and the program's output go to args.keep and the exit code is 1."""
    work = Path(tempfile.mkdtemp(prefix="korvath-dialog-"))
    keep = Path(args.keep)
    shutil.rmtree(keep, ignore_errors=True)
    try:
        run(args, work)
    except (Failure, subprocess.SubprocessError, OSError) as error:
        keep.mkdir(parents=True)
        kept = sorted((work / "shots").glob("*.png")) + [work / n for n in ("stdout.txt", "stderr.txt", "xvfb.log", "openbox.log")]
        for path in kept:
            if path.is_file():
                shutil.copyfile(path, keep / path.name)
        print(f"FAIL: {error}\nscreenshots and output kept in {keep}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(success)
    return 0


if __name__ == "__main__":
    sys.exit(main())
