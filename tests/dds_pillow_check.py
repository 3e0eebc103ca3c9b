"""Opens every kind of DDS file that the TEX export writes with Pillow and
checks what it decodes. The files come from tex_fixture_writer; the folder is
the only argument."""

import os
import sys

try:
    from PIL import Image
except ImportError:
    sys.exit("Pillow is missing: apt-get install python3-pil")

folder = sys.argv[1]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def open_dds(name, size, mode):
    path = os.path.join(folder, name)
    try:
        im = Image.open(path)
        im.load()
    except Exception as e:  # any refusal by the reader is a failure
        failures.append(f"{name}: {type(e).__name__}: {e}")
        return None
    check(im.format == "DDS", f"{name}: format {im.format}")
    check(im.size == size, f"{name}: size {im.size}, expected {size}")
    check(im.mode == mode, f"{name}: mode {im.mode}, expected {mode}")
    return im


# Uncompressed RGBA, R in the low byte: pixel i holds i, 2i, 3i, 255 - i.
im = open_dds("code07_rgba.dds", (8, 4), "RGBA")
if im:
    expected = [(i, 2 * i, 3 * i, 255 - i) for i in range(32)]
    check(list(im.getdata()) == expected, "code07_rgba.dds: pixels differ")

# DXT1 blocks of one colour: 565 (31, 32, 8) widens to (255, 130, 66).
im = open_dds("code19_dxt1_solid.dds", (8, 8), "RGBA")
if im:
    colours = set(im.getdata())
    check(colours == {(255, 130, 66, 255)}, f"code19_dxt1_solid.dds: colours {sorted(colours)[:4]}")

for name, mode in [
    ("code21_dxt3.dds", "RGBA"),
    ("code25_ati1.dds", "L"),
    ("code31_ati2.dds", "RGB"),
    ("code42_dxt5.dds", "RGBA"),
    ("code48_bc7.dds", "RGBA"),
]:
    open_dds(name, (8, 8), mode)

for f in failures:
    print("FAIL", f)
print(f"{7 - len(set(f.split(':')[0] for f in failures))} of 7 DDS files read as expected")
sys.exit(1 if failures else 0)
