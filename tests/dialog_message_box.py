#!/usr/bin/env python3
"""A message box asked for by the running operation, under Xvfb: the export
of an archive whose texture has a format code of no known kind. The operation
runs on a thread of its own, and the box must still come up over the dialog,
which shows the progress up to the texture, while the run waits for its OK;
after the OK the run goes on to its end and the window shows the closing
line and, below it, the message. Uses the sessions of dialog_end_to_end.py
(FLTK's own chooser, no terminal; with --wine the Windows program and the
system's choosers).

  dialog_message_box.py --exe korvath-arc --screenshot x11_screenshot --selection x11_selection --keep DIR
                        [--wm openbox | --wine wine]
"""
import argparse
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent / "real_tools"))
from korvath_fixtures import arc_bytes, tex_bytes  # noqa: E402
from dialog_end_to_end import (BUTTONS, DIALOG_SIZE, TITLE, Failure, Session, prepare_home,  # noqa: E402
                               remember_folders, run_keeping, session_arguments)

# A 4 by 4 texture of one level whose format code (99) is in no table.
ENTRIES = [("a\\one", b"plain data"), ("t\\tex", tex_bytes(99, 4, 4, [bytes(64)])), ("b\\two", b"more data")]
WARNING = 'ERROR: Unknown format ("99")'


def run(args, work):
    data = work / "data"
    (data / "out").mkdir(parents=True)
    archive = data / "game.arc"
    archive.write_bytes(arc_bytes(ENTRIES))
    session = Session(args, work)
    remembered = {"archiveFolder": session.path(data), "folder": session.path(data / "out")}
    prepare_home(work / "home", "fltk", remembered)
    if session.wine:
        remember_folders(session, remembered)

    try:
        session.start_xvfb()
        session.start_program(held_after=4096)
        session.drain()
        dialog = session.wait_window(TITLE, DIALOG_SIZE)
        session.click(dialog, *BUTTONS["export"])
        session.choose_archive(data, archive)
        session.choose_folder(data / "out")

        box = session.wait_until("the message box", lambda: [w for w in session.windows(TITLE) if w != dialog])[0]
        session.wait_output("Exporting 2|3 = t\\tex")
        session.shot("message-box")
        filled = session.bar_filled(dialog, "held")
        if not 0.6 <= filled <= 0.72:
            raise Failure(f"the bar is filled to {filled:.0%} at entry 2 of 3")
        if "Exporting 3|3" in (work / "stdout.txt").read_text():
            raise Failure("the run went on while the message box was shown")

        session.wait_keyboard(box)
        session.key("Return")
        session.wait_line(dialog, f"Wrote 3 files into {session.path(data / 'out')}", session.outcome_line)
        # The message is in the outcome too, below the closing line.
        time.sleep(1)  # the next clicks count as new ones
        session.wait_line(dialog, WARNING, lambda window: session.outcome_line(window, 1))
        session.wait_keyboard(dialog)
        session.key("Escape")
        code = session.wait_exit()
    finally:
        session.stop()
    if code != 0:
        raise Failure(f"exit code {code}, expected 0")
    if WARNING in (work / "stdout.txt").read_text():
        raise Failure("the message went to the console, not into the box")


def main():
    parser = argparse.ArgumentParser()
    session_arguments(parser)
    args = parser.parse_args()
    args.chooser, args.terminal = "fltk", "no"

    return run_keeping(run, args, "message box over the running dialog, run finished after its OK")


if __name__ == "__main__":
    sys.exit(main())
