"""Entries that are easy to damage in a round trip: entries of 0 to 3 bytes,
textures whose levels do not lie back to back, textures without levels.

An unedited export and import must give every entry back byte for byte; an
edited texture must get each level at the offset its mip table gives, with
every other byte kept.

usage: entry_layouts_test.py <korvath-arc> [case name filter]"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from korvath_fixtures import (CODE_BC4, CODE_BC5, CODE_BC7, CODE_DXT1, CODE_DXT3, CODE_DXT5, CODE_RGBA, CODE_UNKNOWN,
                              arc_bytes,
                              check, dds_bytes, level_size, read_arc, read_file, run_cases, swap_rb, tex_bytes,
                              tex_mip_table, write_file)

# ---------------------------------------------------------------- short entries

# (name, content, the file the export writes for it)
SHORT = [
    ("short\\empty", b"", "short/empty.dat"),
    ("short\\one", b"A", "short/one.dat"),
    ("short\\two", b"AB", "short/two.dat"),
    ("short\\three", b"ABC", "short/three.abc"),
    ("short\\three_bin", b"\x89PN", "short/three_bin.dat"),
    ("short\\two_bin", b"\xff\x00", "short/two_bin.dat"),
    ("short\\after", b"XFS\0" + bytes(range(40)), "short/after.xfs"),
]


def short_entries_round_trip(program, folder):
    arc = os.path.join(folder, "short.arc")
    write_file(arc, arc_bytes([(n, c) for n, c, _ in SHORT]))
    out = os.path.join(folder, "out")
    program.export(arc, out)
    for _, content, file in SHORT:
        path = os.path.join(out, file)
        check(os.path.isfile(path), f"the export wrote no {file}")
        check(read_file(path) == content, f"{file} holds {read_file(path)!r}, not {content!r}")
    new = program.import_(arc, out)
    got = [(n, c) for n, _, c in read_arc(new)]
    check(got == [(n, c) for n, c, _ in SHORT], f"the rebuilt archive holds {got}")


def emptied_files_export_again(program, folder):
    """A user empties or shortens files; the rebuilt archive must unpack."""
    arc = os.path.join(folder, "short.arc")
    entries = [("data\\layout", b"XFS\0" + bytes(100)), ("data\\notes", b"MOD\0" + bytes(20)),
               ("data\\tail", b"SDL\0" + bytes(30))]
    write_file(arc, arc_bytes(entries))
    out = os.path.join(folder, "out")
    program.export(arc, out)
    edits = {"data/layout.xfs": b"", "data/notes.mod": b"Z", "data/tail.sdl": b"\xc3\xa9x"}
    for file, data in edits.items():
        write_file(os.path.join(out, file), data)
    new = program.import_(arc, out)
    check([c for _, _, c in read_arc(new)] == list(edits.values()), "the rebuilt archive lost the edits")
    again = os.path.join(folder, "again")
    program.export(new, again)
    for file in ["data/layout.dat", "data/notes.dat", "data/tail.\u00e9x"]:
        check(os.path.isfile(os.path.join(again, file)), f"the second export wrote no {file}")


# ---------------------------------------------------------------- texture layouts

W, H, LEVELS = 32, 16, 4


def levels_of(code, seed):
    return [bytes((seed * 31 + i * 7 + level * 13) & 0xFF for i in range(level_size(code, W, H, level)))
            for level in range(LEVELS)]


# name: keyword arguments of tex_bytes
FILL = b"\xee" * 24
LAYOUTS = {
    "back-to-back": {},
    "gaps": {"gaps": [b"", FILL, FILL[:5], FILL[:16]]},
    "lead": {"lead": FILL[:8]},
    "tail": {"tail": FILL},
    "aligned": "aligned",  # every level starts on a 64-byte boundary
    "reversed": {"order": [3, 2, 1, 0]},
    "shuffled": {"order": [1, 3, 0, 2], "gaps": [b"", b"", FILL[:3], b""], "tail": FILL[:7]},
}


def layout_tex(code, layout, levels):
    args = LAYOUTS[layout]
    if args == "aligned":
        gaps, pos = [], 16 + 8 * LEVELS
        for level in levels:
            pad = (-pos) % 64
            gaps.append(b"\xcc" * pad)
            pos += pad + len(level)
        return tex_bytes(code, W, H, levels, gaps=gaps, tail=b"\xcc" * ((-pos) % 64))
    return tex_bytes(code, W, H, levels, **args)


def unedited_layout(code, layout):
    def case(program, folder):
        tex = layout_tex(code, layout, levels_of(code, code))
        arc = os.path.join(folder, "tex.arc")
        write_file(arc, arc_bytes([("tex\\pic", tex), ("tex\\next", b"XFS\0" + bytes(8))]))
        out = os.path.join(folder, "out")
        program.export(arc, out)
        new = program.import_(arc, out)
        got = read_arc(new)[0][2]
        check(len(got) == len(tex), f"the TEX has {len(got)} bytes after the import, {len(tex)} before")
        check(got == tex, f"the TEX differs after an unedited import from byte {first_difference(got, tex)}")
    return case


def first_difference(a, b):
    return next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))


def edited_layout(code, layout):
    """Each level of an edited DDS goes to its own offset; nothing else moves."""
    def case(program, folder):
        old_levels = levels_of(code, 1)
        new_levels = levels_of(code, 2)
        tex = layout_tex(code, layout, old_levels)
        arc = os.path.join(folder, "tex.arc")
        write_file(arc, arc_bytes([("tex\\pic", tex)]))
        out = os.path.join(folder, "out")
        program.export(arc, out)
        if code == CODE_RGBA:  # as the image tools save it: B G R A, a full chain of levels
            dds = dds_bytes(W, H, LEVELS, b"".join(swap_rb(level) for level in new_levels), pf_flags=0x41,
                            bits=32, masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000), flags=0x2100F)
        else:
            exported = read_file(os.path.join(out, "tex", "pic.dds"))
            header = exported[:148] if exported[84:88] == b"DX10" else exported[:128]
            dds = header + b"".join(new_levels)
        write_file(os.path.join(out, "tex", "pic.dds"), dds)
        new = program.import_(arc, out)
        got = read_arc(new)[0][2]
        expected = bytearray(tex)
        for offset, level in zip(tex_mip_table(tex), new_levels):
            expected[offset:offset + len(level)] = level
        check(len(got) == len(tex), f"the TEX has {len(got)} bytes after the import, {len(tex)} before")
        check(got == bytes(expected), f"the edited TEX differs from byte {first_difference(got, expected)}")
    return case


def mip_count_zero(code, with_export):
    """A TEX without levels is stored again as it was."""
    def case(program, folder):
        tex = tex_bytes(code, W, H, [], tail=b"\x01\x02\x03\x04")
        arc = os.path.join(folder, "tex.arc")
        write_file(arc, arc_bytes([("tex\\empty", tex), ("tex\\next", b"XFS\0" + bytes(8))]))
        out = os.path.join(folder, "out")
        if with_export:
            program.export(arc, out)
        else:  # a header-only DDS of a block format, which the import does not read
            write_file(os.path.join(out, "tex", "empty.dds"), dds_bytes(W, H, 0, b""))
        new = program.import_(arc, out)
        check(read_arc(new)[0][2] == tex, "the TEX without levels changed in the import")
    return case


CODES = [CODE_DXT1, CODE_DXT3, CODE_BC4, CODE_BC5, CODE_DXT5, CODE_BC7, CODE_RGBA, CODE_UNKNOWN]

CASES = [
    ("layout/short-entries", short_entries_round_trip),
    ("layout/emptied-files", emptied_files_export_again),
]
CASES += [(f"layout/unedited-{code}-{layout}", unedited_layout(code, layout)) for code in CODES for layout in LAYOUTS]
CASES += [(f"layout/edited-{code}-{layout}", edited_layout(code, layout))
          for code in [CODE_DXT1, CODE_BC7, CODE_RGBA] for layout in ["back-to-back", "gaps", "shuffled"]]
CASES += [(f"layout/mips0-{code}", mip_count_zero(code, True)) for code in [CODE_DXT1, CODE_DXT5, CODE_BC7, CODE_RGBA]]
CASES += [("layout/mips0-7-other-dds", mip_count_zero(CODE_RGBA, False))]

if __name__ == "__main__":
    sys.exit(run_cases("layout", CASES, sys.argv))
