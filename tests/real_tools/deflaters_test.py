"""zlib streams made by other deflaters than the program's own: pigz, zopfli
and Python's zlib at several levels, strategies, window and memory sizes.
The export must give every entry's content byte for byte, and an unedited
import must keep it.

usage: deflaters_test.py <korvath-arc> [case name filter]"""

import os
import random
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from korvath_fixtures import arc_bytes, check, need_tools, read_arc, read_file, run_cases, write_file


def contents():
    """Content of several characters: text, runs, noise, and one entry large
    enough for many deflate blocks (and, stored, several stored blocks)."""
    rnd = random.Random(15)
    text = ("XFS\0" + "The quick brown fox jumps over the lazy dog. " * 200).encode()
    runs = b"MOD\0" + b"".join(bytes([i & 0xFF]) * (i % 300 + 1) for i in range(600))
    noise = b"SDL\0" + bytes(rnd.getrandbits(8) for _ in range(5000))
    mixed = bytearray(b"LMT\0")
    while len(mixed) < 400_000:
        kind = rnd.randrange(3)
        if kind == 0:
            mixed += bytes(rnd.getrandbits(8) for _ in range(rnd.randrange(1, 2000)))
        elif kind == 1:
            mixed += bytes([rnd.getrandbits(8)]) * rnd.randrange(1, 5000)
        else:
            start = rnd.randrange(len(mixed))
            mixed += mixed[start:start + rnd.randrange(3, 300)]
    return [("data\\text", text), ("data\\runs", runs), ("data\\noise", noise), ("data\\mixed", bytes(mixed))]


CONTENTS = contents()


def tool(args):
    """A command that deflates a file named last on its command line to its
    standard output."""
    def deflate(content):
        with tempfile.NamedTemporaryFile(suffix=".bin") as f:
            f.write(content)
            f.flush()
            return subprocess.run(args + [f.name], stdout=subprocess.PIPE, check=True, timeout=300).stdout
    return deflate


def py_zlib(level=9, strategy=zlib.Z_DEFAULT_STRATEGY, wbits=15, memlevel=8):
    def deflate(content):
        c = zlib.compressobj(level, zlib.DEFLATED, wbits, memlevel, strategy)
        return c.compress(content) + c.flush()
    return deflate


def py_zlib_flushed(mode):
    """A stream cut into pieces with sync or full flushes, as a streaming
    writer makes it: empty stored blocks between the pieces."""
    def deflate(content):
        c = zlib.compressobj(6)
        out = b""
        for i in range(0, len(content), 10_000):
            out += c.compress(content[i:i + 10_000]) + c.flush(mode)
        return out + c.flush()
    return deflate


DEFLATERS = {
    "pigz-1": tool(["pigz", "-z", "-1", "-c"]),
    "pigz-6": tool(["pigz", "-z", "-6", "-c"]),
    "pigz-9": tool(["pigz", "-z", "-9", "-c"]),
    "pigz-11": tool(["pigz", "-z", "-11", "-c"]),  # zopfli inside pigz
    "pigz-9-blocks": tool(["pigz", "-z", "-9", "-b", "32", "-p", "2", "-c"]),  # independent 32 KB blocks
    "pigz-rsyncable": tool(["pigz", "-z", "-6", "--rsyncable", "-c"]),
    "zopfli": tool(["zopfli", "--zlib", "-c"]),
    "zopfli-i1": tool(["zopfli", "--zlib", "--i1", "-c"]),
    "python-0": py_zlib(0),
    "python-1": py_zlib(1),
    "python-6": py_zlib(6),
    "python-9": py_zlib(9),
    "python-filtered": py_zlib(6, zlib.Z_FILTERED),
    "python-huffman": py_zlib(6, zlib.Z_HUFFMAN_ONLY),
    "python-rle": py_zlib(6, zlib.Z_RLE),
    "python-fixed": py_zlib(9, zlib.Z_FIXED),
    "python-window9": py_zlib(9, wbits=9),
    "python-window12": py_zlib(6, wbits=12),
    "python-memlevel1": py_zlib(9, memlevel=1),
    "python-memlevel9": py_zlib(9, memlevel=9),
    "python-syncflush": py_zlib_flushed(zlib.Z_SYNC_FLUSH),
    "python-fullflush": py_zlib_flushed(zlib.Z_FULL_FLUSH),
}


def stored_by(deflate):
    def case(program, folder):
        entries = []
        for name, content in CONTENTS:
            stream = deflate(content)
            check(zlib.decompress(stream) == content, f"the deflater's own stream for {name} does not inflate")
            entries.append((name, content, stream))
        arc = os.path.join(folder, "packed.arc")
        write_file(arc, arc_bytes(entries))
        out = os.path.join(folder, "out")
        program.export(arc, out)
        for name, content in CONTENTS:
            file = os.path.join(out, name.replace("\\", "/") + "." + content[:3].decode().lower())
            check(read_file(file) == content, f"{file} differs from the entry's content")
        new = program.import_(arc, out)
        check([c for _, _, c in read_arc(new)] == [c for _, c in CONTENTS], "an unedited import changed a content")
    return case


CASES = [(f"zlib/{name}", stored_by(deflate)) for name, deflate in DEFLATERS.items()]

if __name__ == "__main__":
    need_tools("pigz", "zopfli")
    sys.exit(run_cases("zlib", CASES, sys.argv))
