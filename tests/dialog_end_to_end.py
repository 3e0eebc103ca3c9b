#!/usr/bin/env python3
"""The option dialog end to end, as a user clicks through it, under a private X
server (Xvfb) driven by xdotool: the program is started without arguments in
the folder to choose, Export or Import is clicked, the archive one folder up is
chosen in the file chooser and the folder in the folder chooser, the run's
lines and the closing prompt are awaited, and ENTER is pressed. The program
must then end with exit code 0, having printed exactly the expected lines and
written exactly what the same operation writes from the command line (the
import leaving its input as it was).

FLTK's file chooser is either GTK's (through GTK 2, where it is installed) or
FLTK's own; a fresh HOME per run holds the FLTK preference that picks one, so
the user's own settings stay out of it.

Every step leaves a screenshot; on failure they are kept, with the program's
output, in the folder given by --keep.

  dialog_end_to_end.py --exe korvath-arc --screenshot x11_screenshot --archive example.arc
                       --operation export|import --chooser gtk|fltk --keep DIR
"""
import argparse
import difflib
import hashlib
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

TITLE = "Korvath ARC Tool"
FILE_TITLE = "Select the ARC file"
FOLDER_TITLE = "Select the folder"
PROMPT = "Press ENTER to exit."
# Client-area points inside the two buttons (Export at 8,183 and Import at
# 377,183, each 75 by 25).
BUTTONS = {"export": (45, 195), "import": (414, 195)}
# Generous: the tests share a loaded machine.
WAIT = 90

BANNER = ["Korvath ARC Tool", "By Tavinel", "https://tavinel.example", ""]
ENTRIES = [r"ui\message\menu_eng", r"ui\texture\icons_BM", r"ui\texture\backdrop_NM",
           r"sound\se\click", r"stage\st101\layout", r"stage\st101\preview"]
IMPORTED = [".gmd", ".tex", ".tex", ".rif", ".xfs", ".dat"]


def expected_lines(operation, data):
    """The console of a run on the archive and folder in data, which the closing line names."""
    if operation == "export":
        lines = ["Exporting files from game.arc to out...", "", "File Count: 6", ""]
        lines += [f"Exporting {i}|6 = {name}" for i, name in enumerate(ENTRIES, 1)]
        lines += [f"Wrote 6 files into {data / 'out'}"]
    else:
        lines = ["Importing files from mod to game.arc...", "", "File Count: 6", ""]
        lines += [f"Importing {i}|6 = {name}{ext}" for i, (name, ext) in enumerate(zip(ENTRIES, IMPORTED), 1)]
        lines += [f"Wrote {data / 'game.arc.NEW'}: 1 of 6 entries changed"]
    return BANNER + lines + ["Done.", "", "", PROMPT]


class Failure(Exception):
    pass


def digest(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def tree(folder):
    """Every file below the folder, by its relative path, with its digest."""
    root = Path(folder)
    return {str(p.relative_to(root)): digest(p) for p in sorted(root.rglob("*")) if p.is_file()}


class Session:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.shots = work / "shots"
        self.shots.mkdir()
        self.step = 0
        self.xvfb = None
        self.program = None
        self.env = None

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
        self.env.update(DISPLAY=":" + number.decode().strip(), HOME=str(home), NO_AT_BRIDGE="1")

    def start_program(self, folder):
        with open(self.work / "stdout.txt", "wb") as out, open(self.work / "stderr.txt", "wb") as err:
            self.program = subprocess.Popen([Path(self.args.exe).resolve()], cwd=folder, env=self.env,
                                            stdin=subprocess.PIPE, stdout=out, stderr=err)

    def stop(self):
        for process in (self.program, self.xvfb):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait()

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

    def wait_window(self, title):
        return self.wait_until(f'the window "{title}"', lambda: self.windows(title))[0]

    def wait_output(self, text):
        path = self.work / "stdout.txt"
        return self.wait_until(f'"{text}" on the console', lambda: text in path.read_text(errors="replace"))

    # --- acting ------------------------------------------------------------

    def xdotool(self, *command):
        subprocess.run(["xdotool", *command], env=self.env, check=True, timeout=WAIT,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def shot(self, name):
        self.step += 1
        subprocess.run([self.args.screenshot, str(self.shots / f"{self.step:02d}-{name}.png")], env=self.env,
                       timeout=WAIT, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def wait_chooser(self, title):
        """The chooser's window, once it is shown; it must be the chooser that
        the run is about. FLTK's windows have the class "FLTK", GTK's the
        program's name."""
        window = self.wait_window(title)
        fltk = window in subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "^FLTK$"], env=self.env,
                                        capture_output=True, text=True, timeout=WAIT).stdout.split()
        if fltk != (self.args.chooser == "fltk"):
            raise Failure(f'"{title}" is {"FLTK" if fltk else "GTK"}\'s chooser, not {self.args.chooser.upper()}\'s')
        return window

    def take_keyboard(self, window):
        # There is no window manager: the chooser is raised above the dialog
        # for the screenshots and given the keyboard explicitly.
        self.xdotool("windowraise", window)
        self.xdotool("windowfocus", "--sync", window)

    def type(self, text):
        self.xdotool("type", "--delay", "30", text)

    def key(self, *keys):
        self.xdotool("key", "--delay", "30", *keys)

    def choose_archive(self, folder):
        """Chooses ../game.arc in the file chooser, which starts in the
        program's working folder."""
        window = self.wait_chooser(FILE_TITLE)
        self.take_keyboard(window)
        self.shot("file-chooser")
        if self.args.chooser == "gtk":
            # The location entry has the keyboard and takes a name relative
            # to the folder shown.
            self.type("../game.arc")
        else:
            # The file name field holds the folder shown, ending with "/". Its
            # completion takes the rest of a name from the listed files only,
            # so the archive is chosen only when the filter lists it.
            self.key("End", *["BackSpace"] * len(folder + "/"))
            self.type("gam")
        self.shot("archive-typed")
        self.key("Return")
        self.wait_until(f'the chooser "{FILE_TITLE}" to close', lambda: window not in self.windows(FILE_TITLE))

    def choose_folder(self):
        """Chooses the folder that the folder chooser starts in, the program's
        working folder: it is open already, so the chooser's OK (Return)
        chooses it. FLTK's chooser then answers with a trailing "/"."""
        window = self.wait_chooser(FOLDER_TITLE)
        self.take_keyboard(window)
        self.shot("folder-chooser")
        self.key("Return")
        self.wait_until(f'the chooser "{FOLDER_TITLE}" to close', lambda: window not in self.windows(FOLDER_TITLE))


def prepare_home(home, chooser):
    prefs = home / ".fltk" / "fltk.org" / "fltk.prefs"
    prefs.parent.mkdir(parents=True)
    prefs.write_text("; FLTK preferences file format 1.0\n; vendor: fltk.org\n; application: fltk\n\n[.]\n\n"
                     f"[./options]\nFNFCUsesGTK:{1 if chooser == 'gtk' else 0}\n")
    # GTK's chooser opens in the working folder with its location entry shown.
    settings = home / ".config" / "gtk-2.0" / "gtkfilechooser.ini"
    settings.parent.mkdir(parents=True)
    settings.write_text("[Filechooser Settings]\nLocationMode=filename-entry\nStartupMode=cwd\n")
    # Where GTK keeps the list of recently used files.
    (home / ".local" / "share").mkdir(parents=True)


def run(args, work):
    exe = Path(args.exe).resolve()
    data = work / "data"
    data.mkdir()
    shutil.copyfile(args.archive, data / "game.arc")
    (data / "notes.txt").write_text("not an archive\n")
    prepare_home(work / "home", args.chooser)

    # What the command line makes of the same operation.
    reference = work / "reference"
    reference.mkdir()
    shutil.copyfile(args.archive, reference / "game.arc")
    quiet = dict(cwd=reference, check=True, stdout=subprocess.DEVNULL, timeout=WAIT)
    if args.operation == "export":
        (data / "out").mkdir()
        subprocess.run([exe, "-e", "game.arc", "out"], **quiet)
        folder = "out"
    else:
        subprocess.run([exe, "-e", "game.arc", data / "mod"], **quiet)
        # An edited message, so that the rebuilt archive differs from the input.
        text = data / "mod" / "ui" / "message" / "menu_eng.txt"
        text.write_bytes(text.read_bytes().replace(b"\r\n", b" (edited)\r\n", 1))
        subprocess.run([exe, "-i", "game.arc", data / "mod"], **quiet)
        folder = "mod"
    input_digest = digest(data / "game.arc")

    session = Session(args, work)
    try:
        session.start_xvfb()
        # Both choosers start in the working folder: the folder to choose.
        session.start_program(data / folder)
        dialog = session.wait_window(TITLE)
        session.shot("dialog")
        x, y = BUTTONS[args.operation]
        session.xdotool("mousemove", "--window", dialog, str(x), str(y), "click", "1")
        session.choose_archive(folder)
        session.choose_folder()
        session.wait_output(PROMPT)
        session.shot("prompt")
        session.program.communicate(b"\n", timeout=WAIT)
        code = session.program.returncode
    finally:
        session.stop()

    if code != 0:
        raise Failure(f"exit code {code}, expected 0")
    lines = (work / "stdout.txt").read_bytes().decode().split("\n")
    if lines[-1] != "":
        raise Failure("the last line does not end with a line feed")
    expected = expected_lines(args.operation, data)
    if lines[:-1] != expected:
        raise Failure("console lines differ:\n" + "\n".join(
            difflib.unified_diff(expected, lines[:-1], "expected", "printed", lineterm="")))
    if args.operation == "export":
        got, want = tree(data / "out"), tree(reference / "out")
        if got != want:
            raise Failure(f"exported files differ: got {sorted(got)}, expected {sorted(want)}")
    else:
        if digest(data / "game.arc") != input_digest:
            raise Failure("the input archive was changed")
        if not (data / "game.arc.NEW").is_file():
            raise Failure("no game.arc.NEW")
        if digest(data / "game.arc.NEW") != digest(reference / "game.arc.NEW"):
            raise Failure("game.arc.NEW differs from the command line's")
        if digest(data / "game.arc.NEW") == input_digest:
            raise Failure("game.arc.NEW is the input unchanged")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--screenshot", required=True)
    parser.add_argument("--archive", required=True)
    parser.add_argument("--operation", choices=["export", "import"], required=True)
    parser.add_argument("--chooser", choices=["gtk", "fltk"], required=True)
    parser.add_argument("--keep", required=True, help="folder for the screenshots and output of a failed run")
    args = parser.parse_args()

    work = Path(tempfile.mkdtemp(prefix="korvath-dialog-"))
    keep = Path(args.keep)
    shutil.rmtree(keep, ignore_errors=True)
    try:
        run(args, work)
    except (Failure, subprocess.SubprocessError, OSError) as error:
        keep.mkdir(parents=True)
        kept = sorted((work / "shots").glob("*.png")) + [work / n for n in ("stdout.txt", "stderr.txt", "xvfb.log")]
        for path in kept:
            if path.is_file():
                shutil.copyfile(path, keep / path.name)
        print(f"FAIL: {error}\nscreenshots and output kept in {keep}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{args.operation} through the {args.chooser} chooser: lines, files and exit code as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
