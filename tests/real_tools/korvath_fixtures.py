"""Shared pieces of the real-tool tests: builders for ARC archives, TEX
textures and GMD message files, a reader for rebuilt archives and DDS files,
a runner for the program, and the case runner that knows which cases are
expected to fail."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import traceback
import zlib

from expected_failures import EXPECTED_FAILURES

# ---------------------------------------------------------------- archives


def arc_bytes(entries, compress=None):
    """An ARC archive: header, 80-byte records, then the zlib streams back to
    back. entries: (name, content) pairs; compress(content) gives the stored
    stream (zlib level 6 when not given), or an entry may be a triple
    (name, content, stream) that brings its own stream."""
    out = bytearray(b"ARC\0" + struct.pack("<HH", 7, len(entries)))
    data = bytearray()
    table_end = 8 + 80 * len(entries)
    for entry in entries:
        if len(entry) == 3:
            name, content, packed = entry
        else:
            name, content = entry
            packed = compress(content) if compress else zlib.compress(content, 6)
        record = name.encode("utf-8").ljust(64, b"\0")
        record += struct.pack("<IiIi", 0, len(packed), len(content) | 0x40000000, table_end + len(data))
        out += record
        data += packed
    return bytes(out + data)


def read_arc(path):
    """The entries of an archive file as (name, stored stream, content)."""
    with open(path, "rb") as f:
        b = f.read()
    assert b[:4] == b"ARC\0", f"{path}: not an archive"
    (count,) = struct.unpack_from("<H", b, 6)
    entries = []
    for i in range(count):
        rec = 8 + 80 * i
        name = b[rec:rec + 64].split(b"\0")[0].decode("utf-8")
        zsize, offset = struct.unpack_from("<i", b, rec + 68)[0], struct.unpack_from("<i", b, rec + 76)[0]
        packed = b[offset:offset + zsize]
        entries.append((name, packed, zlib.decompress(packed)))
    return entries


def write_file(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


# ---------------------------------------------------------------- textures

# Format codes of the TEX header and the bytes of one 4 x 4 block (0: 32-bit
# pixels, 4 bytes each). A code the program does not know (23 here) is
# exported at 16 bytes a block.
CODE_RGBA, CODE_DXT1, CODE_DXT3, CODE_BC4, CODE_BC5, CODE_DXT5, CODE_BC7 = 7, 19, 21, 25, 31, 42, 48
CODE_UNKNOWN = 23
BLOCK_BYTES = {CODE_RGBA: 0, CODE_DXT1: 8, CODE_DXT3: 16, CODE_BC4: 8, CODE_BC5: 16, CODE_DXT5: 16, CODE_BC7: 16,
               CODE_UNKNOWN: 16}


def level_size(code, width, height, level):
    """Bytes of one level: w and h halve per level; a block format counts at
    least one block per side, 32-bit at least one pixel."""
    w, h = width >> level, height >> level
    if code == CODE_RGBA:
        return max(1, w) * max(1, h) * 4
    return max(1, (w + 3) // 4) * max(1, (h + 3) // 4) * BLOCK_BYTES[code]


def tex_bytes(code, width, height, levels, order=None, gaps=None, tail=b"", mip_count=None, lead=b""):
    """A TEX texture: 16-byte header, mip table, pixel data.

    levels: the bytes of each level, largest first. order: the order in which
    the levels lie in the file (default 0, 1, 2, ...). gaps[i]: filler bytes
    put before the i-th level laid down. lead: bytes between the mip table
    and the first level laid down. tail: bytes after the last. mip_count:
    the count in the header (default len(levels))."""
    count = len(levels) if mip_count is None else mip_count
    info = count | (width << 6) | (height << 19)
    head = b"TEX\0" + struct.pack("<IIBBH", 0x9D, info, 0x11, code, 1)
    order = list(range(len(levels))) if order is None else order
    pos = 16 + 8 * len(levels) + len(lead)
    body = bytearray(lead)
    offsets = [0] * len(levels)
    for k, i in enumerate(order):
        gap = gaps[k] if gaps else b""
        body += gap
        pos += len(gap)
        offsets[i] = pos
        body += levels[i]
        pos += len(levels[i])
    table = b"".join(struct.pack("<II", off, 0xA0 + i) for i, off in enumerate(offsets))
    return head + table + bytes(body) + tail


def tex_mip_table(tex):
    (info,) = struct.unpack_from("<I", tex, 8)
    count = info & 63
    return [struct.unpack_from("<I", tex, 16 + 8 * i)[0] for i in range(count)]


# ---------------------------------------------------------------- messages


def gmd_bytes(messages, name="menu", label_count=2, label_block_size=24):
    """A GMD message file: header, name, label block, zero-ended strings."""
    strings = b"".join(m.encode("utf-8") + b"\0" for m in messages)
    name_bytes = name.encode("ascii")
    head = b"GMD\0" + struct.pack("<IIII", 0x00010302, 0, 0, 0)
    head += struct.pack("<iiiii", label_count, len(messages), label_block_size, len(strings), len(name_bytes))
    labels = bytes((i * 37) & 0xFF for i in range(label_count * 32 + 2048 + label_block_size)) if label_count > 0 else b""
    return head + name_bytes + b"\0" + labels + strings


# ---------------------------------------------------------------- DDS files

DDSD_MIPMAPCOUNT = 0x20000


class Dds:
    """The fields of a DDS file that matter here, and its pixel data."""

    def __init__(self, data):
        self.raw = data
        assert data[:4] == b"DDS ", "not a DDS file"
        (self.size, self.flags, self.height, self.width, self.pitch, self.depth,
         self.mip_count) = struct.unpack_from("<7I", data, 4)
        (self.pf_size, self.pf_flags) = struct.unpack_from("<2I", data, 76)
        self.fourcc = data[84:88]
        (self.bit_count, self.r_mask, self.g_mask, self.b_mask, self.a_mask) = struct.unpack_from("<5I", data, 88)
        (self.caps, self.caps2) = struct.unpack_from("<2I", data, 108)
        self.dxgi = None
        start = 128
        if self.pf_flags & 4 and self.fourcc == b"DX10":  # DDPF_FOURCC: without it the FourCC is stale
            (self.dxgi,) = struct.unpack_from("<I", data, 128)
            start = 148
        self.header = data[:start]
        self.pixels = data[start:]

    @staticmethod
    def load(path):
        return Dds(read_file(path))

    def levels(self, code, count):
        """The first count levels of the pixel data, sized for code."""
        out, pos = [], 0
        for i in range(count):
            n = level_size(code, self.width, self.height, i)
            out.append(self.pixels[pos:pos + n])
            pos += n
        return out

    def summary(self):
        fourcc = self.fourcc.decode("latin-1") if self.fourcc.strip(b"\0") else "0"
        dx = f" DXGI {self.dxgi}" if self.dxgi is not None else ""
        return (f"flags {self.flags:#x} {self.width}x{self.height} mips {self.mip_count} pf {self.pf_flags:#x} "
                f"{fourcc}{dx} bits {self.bit_count} masks {self.r_mask:#x},{self.g_mask:#x},{self.b_mask:#x},"
                f"{self.a_mask:#x} caps {self.caps:#x} data {len(self.pixels)}")


def dds_bytes(width, height, mip_count, pixels, fourcc=b"\0\0\0\0", dxgi=None, pf_flags=4, bits=0,
              masks=(0, 0, 0, 0), flags=None):
    """A DDS file as another tool could write it."""
    if flags is None:
        flags = 0x1007 | (DDSD_MIPMAPCOUNT if mip_count > 1 else 0)
    caps = 0x1000 | (0x400008 if mip_count > 1 else 0)
    head = b"DDS " + struct.pack("<7I", 124, flags, height, width, 0, 0, mip_count) + bytes(44)
    head += struct.pack("<2I", 32, pf_flags) + fourcc + struct.pack("<5I", bits, *masks)
    head += struct.pack("<5I", caps, 0, 0, 0, 0)
    if dxgi is not None:
        assert fourcc == b"DX10"
        head += struct.pack("<5I", dxgi, 3, 0, 1, 0)
    return head + pixels


def swap_rb(data):
    """B G R A pixels to R G B A (and back)."""
    out = bytearray(data)
    out[0::4], out[2::4] = data[2::4], data[0::4]
    return bytes(out)


# ---------------------------------------------------------------- the program


class Run:
    def __init__(self, proc):
        self.code = proc.returncode
        self.out = proc.stdout.decode("utf-8", "replace")
        self.lines = self.out.replace("\r\n", "\n").split("\n")
        self.errors = [line for line in self.lines if line.startswith("ERROR:")]

    def why(self):
        """The ERROR line, or the whole output when there is none."""
        return self.errors[0] if self.errors else f"exit code {self.code}\n{self.out}"


class Program:
    def __init__(self, exe):
        self.exe = exe

    def run(self, option, arc, folder):
        proc = subprocess.run([self.exe, option, arc, folder], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=60)
        return Run(proc)

    def export(self, arc, folder):
        r = self.run("-e", arc, folder)
        # A texture of a format code the program does not know shows a
        # message box (on a terminal, this line) and the export goes on.
        r.errors = [e for e in r.errors if not e.startswith("ERROR: Unknown format (")]
        check(r.code == 0 and not r.errors and "Done." in r.lines, f"export of {os.path.basename(arc)} failed: {r.why()}")
        return r

    def import_(self, arc, folder):
        """Runs an import that should succeed; gives the rebuilt archive's path."""
        new = arc + ".NEW"
        if os.path.exists(new):
            os.remove(new)
        r = self.run("-i", arc, folder)
        check(r.code == 0 and not r.errors and "Done." in r.lines and os.path.exists(new),
              f"import into {os.path.basename(arc)} failed: {r.why()}")
        return new

    def refused_import(self, arc, folder, file_name, needs=()):
        """Runs an import that should be refused for file_name: one ERROR line
        that names the file and the words in needs; no rebuilt archive."""
        new = arc + ".NEW"
        if os.path.exists(new):
            os.remove(new)
        r = self.run("-i", arc, folder)
        check(r.code != 0 and len(r.errors) == 1, f"import should stop with one ERROR line:\n{r.out}")
        line = r.errors[0]
        check(file_name in line, f"the ERROR line does not name {file_name}: {line}")
        for word in needs:
            check(word in line, f"the ERROR line does not say {word!r}: {line}")
        check(not os.path.exists(new), "a refused import left a rebuilt archive")
        return line


# ---------------------------------------------------------------- cases


class CaseFailure(Exception):
    pass


def check(cond, message):
    if not cond:
        raise CaseFailure(message)


def need_tools(*names):
    missing = [n for n in names if not shutil.which(n)]
    if missing:
        sys.exit(f"missing tools: {' '.join(missing)} (scripts/deps.sh installs them)")


def run_cases(prefix, cases, argv):
    """Runs every case in a folder of its own. cases: (name, function) pairs;
    a function takes the program and its folder. A case named in
    EXPECTED_FAILURES must fail, every other one must pass. Exit code 0 when
    every case did what was expected."""
    if len(argv) < 2:
        sys.exit(f"usage: {argv[0]} <korvath-arc> [case name filter]")
    program = Program(os.path.abspath(argv[1]))
    only = argv[2] if len(argv) > 2 else None
    names = [name for name, _ in cases]
    assert len(set(names)) == len(names), "two cases share a name"
    unknown = [n for n in EXPECTED_FAILURES if n.startswith(prefix + "/") and n not in names]
    problems = [f"EXPECTED_FAILURES names a case that does not exist: {n}" for n in unknown]
    counts = {"pass": 0, "expected failure": 0}
    for name, fn in cases:
        if only and only not in name:
            continue
        folder = tempfile.mkdtemp(prefix="korvath-rt-")
        try:
            fn(program, folder)
            failure = None
        except CaseFailure as e:
            failure = str(e)
        except Exception:  # a broken case is a failure too, with its trace
            failure = traceback.format_exc()
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        expected = name in EXPECTED_FAILURES
        if failure is None and not expected:
            counts["pass"] += 1
        elif failure is not None and expected:
            counts["expected failure"] += 1
            print(f"expected failure  {name}: {failure.splitlines()[0] if failure else ''}")
        elif failure is None:
            problems.append(f"{name}: passes now; take it out of EXPECTED_FAILURES")
        else:
            problems.append(f"{name}: {failure}")
    for p in problems:
        print("FAIL", p)
    print(f"{prefix}: {counts['pass']} passed, {counts['expected failure']} failed as expected, "
          f"{len(problems)} problems")
    return 1 if problems else 0
