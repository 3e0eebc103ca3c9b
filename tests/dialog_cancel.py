#!/usr/bin/env python3
"""Cancel during a run, under Xvfb: an export and an import of the example
archive are held at their fourth entry of six (their standard output is a
full pipe); Escape asks the run to stop, and once the held line is through,
the run stops before the fifth entry. The window then shows what was
written and what was not; the export leaves the files of the first four
entries and no temporary file, the import no new archive. Uses the sessions
of dialog_end_to_end.py (FLTK's own chooser, no terminal; with --wine the
Windows program, whose writes to the full pipe wait the same way, and the
system's choosers).

  dialog_cancel.py --exe korvath-arc --screenshot x11_screenshot --selection x11_selection --archive example.arc
                   --operation export|import --keep DIR [--wm openbox | --wine wine]
"""
import argparse
import shutil
import sys

from dialog_end_to_end import (BANNER, BUTTONS, CLOSE, DIALOG_SIZE, HELD_AT, TITLE, Failure, Session, entry_shown,
                               prepare_home, progress_lines, remember_folders, run_keeping, session_arguments, tree)


def run(args, work):
    session = Session(args, work)
    path = session.path
    data = work / "data"
    data.mkdir()
    archive = data / "game.arc"
    shutil.copyfile(args.archive, archive)
    folder = data / ("out" if args.operation == "export" else "mod")
    folder.mkdir()
    if args.operation == "import":
        session.run_command_line("-e", path(archive), path(folder), cwd=work)
    before = tree(data)
    remembered = {"archiveFolder": path(data), "folder": path(folder)}
    prepare_home(work / "home", "fltk", remembered)
    if session.wine:
        remember_folders(session, remembered)
    held_after = len(session.lines_bytes(progress_lines(args.operation)[:len(BANNER) + 4 + HELD_AT]))

    try:
        session.start_xvfb()
        session.start_program(held_after)
        dialog = session.wait_window(TITLE, DIALOG_SIZE)
        session.click(dialog, *BUTTONS[args.operation])
        session.choose_archive(data, archive)
        session.choose_folder(folder)
        session.wait_line(dialog, entry_shown(args.operation, HELD_AT))
        session.wait_keyboard(dialog)
        session.key("Escape")
        session.shot("stopping", dialog)
        session.drain()
        # The entry held (the fourth) goes through; the next one stops.
        done = HELD_AT + 1
        if args.operation == "export":
            stopped = (f"Stopped after {done} of 6 entries: their files are in {path(folder)}; "
                       "the other entries were not exported")
        else:
            stopped = f"Stopped after {done} of 6 entries: no new archive was written, and game.arc is as it was"
        session.wait_line(dialog, stopped, session.outcome_line)
        session.click(dialog, *CLOSE)
        code = session.wait_exit()
    finally:
        session.stop()
    if code != 1:
        raise Failure(f"exit code {code}, expected 1")
    after = tree(data)
    if args.operation == "export":
        written = sorted(name for name in after if name not in before)
        if len(written) != HELD_AT + 1 or any("korvath-tmp" in name for name in after):
            raise Failure(f"the stopped export left {written}")
    elif after != before:
        raise Failure("the stopped import changed the folder: " + ", ".join(sorted(set(after) ^ set(before))))


def main():
    parser = argparse.ArgumentParser()
    session_arguments(parser)
    parser.add_argument("--archive", required=True)
    parser.add_argument("--operation", choices=["export", "import"], required=True)
    args = parser.parse_args()
    args.chooser, args.terminal = "fltk", "no"
    return run_keeping(run, args, f"{args.operation} stopped by Escape: the window says what was written")


if __name__ == "__main__":
    sys.exit(main())
