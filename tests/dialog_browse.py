#!/usr/bin/env python3
"""The browser under Xvfb, as the desktop entry starts it (--browse <archive>):
an archive of the example's six entries, three solid-colour textures (DXT1,
BC4 and 32-bit) and 2000 small files. The window must show the count of
entries, and the filter must narrow it; each texture, clicked in the tree,
must show its colour in a screenshot; the message file must show its
messages; Export with one entry selected must write exactly that entry's
file, into the folder beside the archive where the folder chooser starts.
The time from the start to the count shown is printed. With --wine the
Windows program is tested the same way (see dialog_end_to_end.py), and
--pictures saves dialog-browse-windows.png.

  dialog_browse.py --exe korvath-arc --screenshot x11_screenshot --selection x11_selection
                   --archive example.arc --keep DIR [--wm openbox | --wine wine] [--pictures DIR]
"""
import argparse
import shutil
import struct
import sys
import time
import zlib
from pathlib import Path

from PIL import Image

from dialog_end_to_end import (DIALOG_SIZE, TITLE, Failure, Session, prepare_home, run_keeping, session_arguments,
                               tree)

BROWSE_TITLE = "game.arc - " + TITLE
FILLERS = 2000
# Where the browser's controls are, from its top-left corner.
COUNT = (8 + 12, 8 + 40 + 360 + 8 + 4)      # the count line: its row, its left end
FILTER = (8 + 12, 8 + 40 + 20)              # the filter field
TREE_TOP, TREE_LEFT = 46, 30                # the tree's first row
TREE_ROW = 16
DETAILS = (51, 536 + 10)                    # the middle of the details' first line
DETAILS_LINE = 15
PICTURE = ((236 + 632 - 33) // 2, 536 + 416 // 2)  # the centre of the picture's area
EXPORT = (607 + 12, 8 + 75)  # the Export button: its middle row, its middle
BROWSER_SIZE = (960, 640)    # the client area as the window opens

# The solid textures: name, format code, the bytes of one 4 x 4 block (or
# of one pixel for code 7), and the colour a screenshot must show.
SOLID = [
    ("solid\\red", 19, struct.pack("<HHI", 0xF800, 0xF800, 0), (255, 0, 0)),          # DXT1
    ("solid\\grey", 25, bytes([0x80, 0x80, 0, 0, 0, 0, 0, 0]), (128, 128, 128)),       # BC4
    ("solid\\green", 7, bytes([30, 200, 90, 255]), (30, 200, 90)),                     # R G B A
]
SIZE = 32


def tex(code, unit):
    """One level of SIZE x SIZE pixels, all of one colour."""
    count = (SIZE * SIZE) if code == 7 else (SIZE // 4) ** 2
    data = unit * count
    info_op = 1 | SIZE << 6 | SIZE << 19
    header = b"TEX\0" + struct.pack("<IIBBH", 0, info_op, 0, code, 0)
    return header + struct.pack("<II", len(header) + 8, 0) + data


def read_arc(path):
    data = path.read_bytes()
    count = struct.unpack_from("<H", data, 6)[0]
    entries = []
    for i in range(count):
        record = data[8 + 80 * i:8 + 80 * (i + 1)]
        name = record[:64].split(b"\0")[0].decode()
        zsize, _, offset = struct.unpack_from("<iIi", record, 68)
        entries.append((name, zlib.decompress(data[offset:offset + zsize])))
    return entries


def write_arc(path, entries):
    table, streams = b"", b""
    start = 8 + 80 * len(entries)
    for name, content in entries:
        stream = zlib.compress(content)
        table += name.encode().ljust(64, b"\0") + struct.pack("<iiIi", 0, len(stream), len(content) | 0x40000000,
                                                              start + len(streams))
        streams += stream
    path.write_bytes(b"ARC\0" + struct.pack("<HH", 7, len(entries)) + table + streams)


def run(args, work):
    session = Session(args, work)
    path = session.path
    data = work / "data"
    data.mkdir()
    archive = data / "game.arc"
    entries = read_arc(Path(args.archive))
    entries += [(name, tex(code, unit)) for name, code, unit, _ in SOLID]
    entries += [(f"filler\\{i // 100:02d}\\item{i:04d}", b"XFS\0" + i.to_bytes(4, "little")) for i in range(FILLERS)]
    write_arc(archive, entries)
    beside = data / "game"
    beside.mkdir()
    # The messages the export writes for the message file.
    reference = work / "reference"
    session.run_command_line("-e", path(archive), path(reference), r"ui\message\*", cwd=work)
    messages_file = next(reference.rglob("*.txt"))
    messages = messages_file.read_bytes().decode("utf-8-sig").split("\r\n")
    prepare_home(work / "home", "fltk", {"archiveFolder": str(data)})

    try:
        session.start_xvfb()
        started = time.monotonic()
        session.start_program(4096, ["--browse", path(archive)])
        session.drain()
        browser = session.wait_window(BROWSE_TITLE, BROWSER_SIZE)
        count = session.wait_until("the count line", lambda: read_line(session, browser, COUNT) or None)
        print(f"{len(entries)} entries shown after {time.monotonic() - started:.2f} s")
        if count != f"{len(entries)} entries":
            raise Failure(f"the count line says {count!r}")
        session.shot("browser", browser)

        # The filter narrows the tree; its words are export patterns.
        filter_to(session, browser, "*.dds")
        session.wait_line(browser, f"5 of {len(entries)} entries", lambda w: read_line(session, w, COUNT))

        # Each texture shows its colour: filtered to itself, it is the tree's
        # third row (below "solid" and nothing else). FLTK on Windows blends
        # a picture with an alpha channel into the window with a division by
        # 256 where 255 is due, which takes one off a channel (255 shows as
        # 254); elsewhere the colour is exact.
        tolerance = 1 if session.wine else 0
        for name, _, _, colour in SOLID:
            filter_to(session, browser, name)
            session.wait_line(browser, f"1 of {len(entries)} entries", lambda w: read_line(session, w, COUNT))
            click_row(session, browser, 1)
            shown = [None]

            def shows_it():
                shown[0] = centre_colour(session, browser)
                return all(abs(a - b) <= tolerance for a, b in zip(shown[0], colour))
            try:
                session.wait_until(f"the colour of {name}", shows_it)
            except Failure as failure:
                raise Failure(f"{failure}: {name} shows {shown[0]}, not {colour}") from None
            first = details_line(session, browser, 0)
            if first != f"Entry: {name}.dds":
                raise Failure(f"the details begin {first!r}")

        # The message file shows its messages after its properties and an empty line.
        filter_to(session, browser, r"ui\message\*")
        session.wait_line(browser, f"1 of {len(entries)} entries", lambda w: read_line(session, w, COUNT))
        click_row(session, browser, 2)
        session.wait_line(browser, messages[0], lambda w: details_line(session, w, 6))
        if details_line(session, browser, 7) != messages[1]:
            raise Failure("the second message is not shown after the first")
        session.shot("messages", browser)

        if args.pictures:
            filter_to(session, browser, "ui\\*")
            click_row(session, browser, 5)  # ui, message, menu_eng, texture, backdrop_NM, icons_BM
            time.sleep(1)
            picture = "dialog-browse-windows.png" if session.wine else "dialog-browse.png"
            shutil.copyfile(session.shot("picture", browser), Path(args.pictures) / picture)

        # Export with the green texture selected writes its file only.
        filter_to(session, browser, "solid\\*")
        session.wait_line(browser, f"3 of {len(entries)} entries", lambda w: read_line(session, w, COUNT))
        click_row(session, browser, 1)  # below "solid": green, grey, red
        session.shot("selected", browser)
        session.click(browser, EXPORT[1], EXPORT[0])
        session.choose_folder(beside)
        dialog = session.wait_window(TITLE, DIALOG_SIZE)
        session.wait_output("Exporting 1|1 = solid\\green")
        session.wait_output("Done.")
        # Escape closes the browser only, then the window.
        session.take_keyboard(browser)
        session.key("Escape")
        session.wait_until("the browser to close", lambda: browser not in session.windows(BROWSE_TITLE))
        if dialog not in session.windows(TITLE):
            raise Failure("the window closed with the browser")
        session.wait_keyboard(dialog)
        session.key("Escape")
        code = session.wait_exit()
    finally:
        session.stop()
    written = sorted(tree(beside))
    if written != ["solid/green.dds"]:
        raise Failure(f"the export of one entry wrote {written}")
    if code != 0:
        raise Failure(f"exit code {code}")


def read_line(session, window, place):
    """A one-line text field's text."""
    y, x = place
    line = session.text_line(window, x, y)
    return line.strip() if line is not None else None


def details_line(session, window, row):
    y, x = DETAILS
    line = session.text_line(window, x, y, row, DETAILS_LINE)
    return line.strip() if line is not None else None


def filter_to(session, window, text):
    y, x = FILTER
    session.click(window, x, y)
    session.wait_keyboard(window)
    session.key("ctrl+a", "BackSpace")
    session.type(text)


def click_row(session, window, row):
    """Clicks the tree's row (0 the first) whose label holds the entry."""
    y = TREE_TOP + row * TREE_ROW + TREE_ROW // 2
    session.click(window, TREE_LEFT + 60, y)


def centre_colour(session, window):
    picture = Image.open(session.shot("picture", window)).convert("RGB")
    y, x = PICTURE
    return picture.getpixel((x, y))


def main():
    parser = argparse.ArgumentParser()
    session_arguments(parser)
    parser.add_argument("--archive", required=True)
    parser.add_argument("--pictures", help="folder for a picture of the browser")
    args = parser.parse_args()
    args.chooser, args.terminal = "fltk", "no"
    return run_keeping(run, args, "browser: count, filter, pictures, messages and the export of a selection")


if __name__ == "__main__":
    sys.exit(main())
