"""Message text files saved again the way text editors save them: UTF-16 LE
and BE with a byte-order mark, UTF-8 with and without one, Windows-1252; with
CR LF, LF or CR line ends, with or without a break after the last line. Each
must import to the same messages.

usage: text_encodings_test.py <korvath-arc> [case name filter]"""

import codecs
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from korvath_fixtures import arc_bytes, check, gmd_bytes, need_tools, read_arc, read_file, run_cases, write_file

# Every character is in Windows-1252 too; none of the messages is UTF-8 when
# written in Windows-1252.
MESSAGES = [
    "New Game",
    "Caf\u00e9 na\u00efve \u2013 \u20ac5 for \u2019both\u2019",
    "one\ntwo",  # a line break inside a message: the <\n> token in the file
    "",
    "Stra\u00dfe \u00fcber \u00c4rger\r\nnext",
    "last",
]
EDITED = MESSAGES[:-1] + ["edited \u00e9\u00e8 \u2122 \u0153"]

ENCODINGS = {
    "utf-16le": lambda text: codecs.BOM_UTF16_LE + text.encode("utf-16-le"),
    "utf-16be": lambda text: codecs.BOM_UTF16_BE + text.encode("utf-16-be"),
    "utf-8-bom": lambda text: codecs.BOM_UTF8 + text.encode("utf-8"),
    "utf-8": lambda text: text.encode("utf-8"),
    "windows-1252": lambda text: text.encode("cp1252"),
    # The same through iconv, as a shell user converts a file.
    "iconv-windows-1252": lambda text: subprocess.run(["iconv", "-f", "UTF-8", "-t", "WINDOWS-1252"],
                                                      input=text.encode("utf-8"), stdout=subprocess.PIPE,
                                                      check=True).stdout,
    "iconv-utf-16le": lambda text: codecs.BOM_UTF16_LE + subprocess.run(
        ["iconv", "-f", "UTF-8", "-t", "UTF-16LE"], input=text.encode("utf-8"), stdout=subprocess.PIPE,
        check=True).stdout,
}
LINE_ENDS = {"crlf": "\r\n", "lf": "\n", "cr": "\r"}


def saved_as(encoding, line_end, final_break):
    def case(program, folder):
        arc = os.path.join(folder, "text.arc")
        write_file(arc, arc_bytes([("ui\\menu", gmd_bytes(MESSAGES)), ("ui\\next", b"XFS\0" + bytes(8))]))
        out = os.path.join(folder, "out")
        program.export(arc, out)
        txt = os.path.join(out, "ui", "menu.txt")
        exported = read_file(txt)
        lines = exported.decode("utf-8-sig").split("\r\n")
        check(lines[-1] == "" and len(lines) == len(MESSAGES) + 1, f"the export wrote {lines}")
        lines = lines[:-1]
        lines[-1] = EDITED[-1]
        text = line_end.join(lines) + (line_end if final_break else "")
        write_file(txt, ENCODINGS[encoding](text))
        new = program.import_(arc, out)
        got = read_arc(new)[0][2]
        check(got == gmd_bytes(EDITED), f"the messages differ after the import: {got[-120:]!r}")
        again = os.path.join(folder, "again")
        program.export(new, again)
        expected = exported.rsplit(b"last\r\n", 1)[0] + EDITED[-1].encode("utf-8") + b"\r\n"
        check(read_file(os.path.join(again, "ui", "menu.txt")) == expected, "the second export differs")
    return case


CASES = [(f"text/{enc}-{end}", saved_as(enc, LINE_ENDS[end], True)) for enc in ENCODINGS for end in LINE_ENDS]
CASES += [(f"text/{enc}-{end}-no-final-break", saved_as(enc, LINE_ENDS[end], False))
          for enc in ["utf-16le", "utf-8", "windows-1252"] for end in ["crlf", "cr"]]

if __name__ == "__main__":
    need_tools("iconv")
    sys.exit(run_cases("text", CASES, sys.argv))
