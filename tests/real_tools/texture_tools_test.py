"""Textures edited in the image tools that modders use and imported again.

For each kind of texture and several mip counts: the TEX is exported, the DDS
decoded with Pillow, a rectangle painted into the picture, the picture saved
with ImageMagick (convert), the NVIDIA texture tools (nvcompress) or Pillow in
their usual modes, or written with a header of another encoding of the same
format, and imported. When the file holds what the texture needs, the second
export must give the tool's levels byte for byte (B G R A turned into R G B A)
and a picture within block-compression error of the edited one. Otherwise the
import must stop with one ERROR line that names the file and the format the
texture needs (and its level count, when too few levels came).

usage: texture_tools_test.py <korvath-arc> [case name filter]"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from korvath_fixtures import (CODE_BC4, CODE_BC5, CODE_BC7, CODE_DXT1, CODE_DXT3, CODE_DXT5, CODE_RGBA, Dds,
                              arc_bytes, check, dds_bytes, level_size, need_tools, read_arc, run_cases, swap_rb,
                              tex_bytes, write_file)

from PIL import Image

W, H = 64, 32  # the size of most cases; NPOT: a size whose levels end in part blocks
NPOT = (40, 20)
RECT = (8, 4, 40, 20)  # painted rectangle: x from 8 to 39, y from 4 to 19, on block borders
FILL = (250, 40, 200, 255)


class Kind:
    def __init__(self, code, name, nv, im, channels, tolerance, needs):
        self.code, self.name, self.nv, self.im = code, name, nv, im
        self.channels = channels  # what the decoded pictures are compared on
        self.tolerance = tolerance  # mean absolute error per channel allowed
        self.needs = needs  # words of which the refusal must hold one


KINDS = {
    "dxt1": Kind(CODE_DXT1, "DXT1", "-bc1", "dxt1", "RGB", 6, ["DXT1", "BC1"]),
    "dxt3": Kind(CODE_DXT3, "DXT3", "-bc2", None, "RGBA", 6, ["DXT3", "BC2"]),
    "dxt5": Kind(CODE_DXT5, "DXT5", "-bc3", "dxt5", "RGBA", 6, ["DXT5", "BC3"]),
    "bc4": Kind(CODE_BC4, "BC4", "-bc4", None, "L", 3, ["BC4", "ATI1"]),
    "bc5": Kind(CODE_BC5, "BC5", "-bc5", None, "RG", 3, ["BC5", "ATI2"]),
    "bc7": Kind(CODE_BC7, "BC7", None, None, None, 0, ["BC7"]),
    "rgba": Kind(CODE_RGBA, "32-bit", "-rgb", "none", "RGBA", 0, ["32-bit", "RGBA"]),
}


# ---------------------------------------------------------------- pictures


def full_chain(size):
    """Levels of a full chain, down to 1 x 1: 7 for 64 x 32, 6 for 40 x 20."""
    return max(size).bit_length()


def power_of_two(size):
    return all(n & (n - 1) == 0 for n in size)


def source_picture(size):
    im = Image.new("RGBA", size)
    px = im.load()
    for y in range(size[1]):
        for x in range(size[0]):
            px[x, y] = (x * 4, y * 8, (x * 3 + y * 5) % 256, 255 - x * 2 - y)
    return im


def tool_input(kind, picture):
    """The picture as the tools need it for the kind: nvcompress takes BC4
    from the alpha channel and BC5 from red and green."""
    if kind.channels == "L":
        lum = picture.convert("L")
        return Image.merge("RGBA", (lum, lum, lum, lum))
    if kind.channels == "RG":
        r, g, _, _ = picture.convert("RGBA").split()
        return Image.merge("RGBA", (r, g, Image.new("L", picture.size, 0), Image.new("L", picture.size, 255)))
    if kind.channels == "RGB":
        return Image.merge("RGBA", picture.convert("RGB").split() + (Image.new("L", picture.size, 255),))
    return picture.convert("RGBA")


def channel_values(picture, channels):
    """Per pixel, the values compared for a kind; Pillow decodes BC4 to L and
    BC5 to R G and a zero blue."""
    if channels == "L":
        if picture.mode != "L":
            picture = picture.getchannel("A")
        return [(v,) for v in picture.getdata()]
    rgba = list(picture.convert("RGBA").getdata())
    index = {"RGB": (0, 1, 2), "RGBA": (0, 1, 2, 3), "RG": (0, 1)}[channels]
    return [tuple(p[i] for i in index) for p in rgba]


def mean_error(a, b, width, region=None):
    total, n = 0, 0
    for i, (p, q) in enumerate(zip(a, b)):
        x, y = i % width, i // width
        if region and not (region[0] <= x < region[2] and region[1] <= y < region[3]):
            continue
        total += sum(abs(u - v) for u, v in zip(p, q))
        n += len(p)
    return total / n


def decode(path):
    im = Image.open(path)
    im.load()
    return im


def paint(picture, fill):
    im = picture.copy()
    for y in range(RECT[1], RECT[3]):
        for x in range(RECT[0], RECT[2]):
            im.putpixel((x, y), fill)
    return im


def rgba_levels(picture, count):
    out, im = [], picture
    w, h = picture.size
    for i in range(count):
        out.append(im.tobytes())
        im = picture.resize((max(1, w >> (i + 1)), max(1, h >> (i + 1))), Image.BOX)
    return out


# ---------------------------------------------------------------- tools


def run(args):
    subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=120)


def nvcompress(flags):
    def save(ctx):
        run(["nvcompress"] + flags + [ctx.kind.nv, ctx.png, ctx.out])
    return save


def nvcompress_as(fmt, extra=()):
    def save(ctx):
        run(["nvcompress"] + list(extra) + [fmt, ctx.png, ctx.out])
    return save


def convert(compression, mipmaps=None, source=None, draw=False, alpha=True):
    def save(ctx):
        args = ["convert", ctx.exported if source == "dds" else (ctx.png if alpha else ctx.png_rgb)]
        if draw:
            args += ["+antialias", "-fill", "#%02X%02X%02X" % FILL[:3],
                     "-draw", "rectangle %d,%d %d,%d" % (RECT[0], RECT[1], RECT[2] - 1, RECT[3] - 1)]
        args += ["-define", "dds:compression=" + (compression or ctx.kind.im)]
        if mipmaps is not None:
            args += ["-define", "dds:mipmaps=%d" % (ctx.levels - 1 if mipmaps == "L" else mipmaps)]
        run(args + [ctx.out])
    return save


def pillow(mode):
    def save(ctx):
        Image.open(ctx.png).convert(mode).save(ctx.out)
    return save


def rewritten(fourcc=b"DX10", dxgi=None, pf_flags=4, bits=0, masks=(0, 0, 0, 0), mips=None, swap=False):
    """The first levels of the tool's chain under another header, as other
    tools write the same data: a DX10 header, another FourCC, other masks.
    mips: the level count written (default the texture's)."""
    def save(ctx):
        count = ctx.levels if mips is None else mips
        pixels = b"".join(ctx.chain.levels(ctx.kind.code, max(count, 1)))
        if swap:
            pixels = swap_rb(pixels)
        write_file(ctx.out, dds_bytes(*ctx.size, count, pixels, fourcc=fourcc, dxgi=dxgi, pf_flags=pf_flags, bits=bits,
                                      masks=masks))
    return save


def odd_size_dxt1(ctx):
    """A size no DXT1 texture can take (a side no multiple of 4): a picture
    scaled down before saving. Another size that a texture can take would
    resize it."""
    Image.open(ctx.png).resize((ctx.size[0] // 2 - 2, ctx.size[1] // 2)).save(ctx.png)
    run(["nvcompress", "-bc1", ctx.png, ctx.out])


# What each tool writes for a kind in its usual modes: name -> (save, levels
# written, "L" for the texture's own count). Each runs against every mip
# count; a file with fewer levels than the texture must be refused.
# ImageMagick writes levels below the first only for sizes that are powers of
# two, whatever dds:mipmaps asks.
def savers(kind_name, size):
    kind = KINDS[kind_name]
    full = full_chain(size)
    im_full = full if power_of_two(size) else 1
    s = {}
    if kind.nv:
        s["nvcompress"] = (nvcompress([]), full)
        s["nvcompress-nomips"] = (nvcompress(["-nomips"]), 1)
    if kind_name == "dxt1":
        s["nvcompress-bc1a"] = (nvcompress_as("-bc1a"), full)
    if kind_name == "dxt5":
        s["nvcompress-alpha"] = (nvcompress_as("-bc3", ["-alpha"]), full)
    if kind.im:
        s["convert"] = (convert(None), im_full)
        s["convert-mipmaps0"] = (convert(None, 0), 1)
        s["convert-mipmaps"] = (convert(None, "L"), "L" if power_of_two(size) else 1)
        s["convert-dds"] = (convert(None, source="dds", draw=True), im_full)  # opens the exported DDS itself
    if kind_name == "rgba":
        s["pillow"] = (pillow("RGBA"), 1)
    return s


# The same data under the headers of other encodings of the kind's format,
# at the texture's level count (dx10-98-mips0: one level, dwMipMapCount 0).


REWRITES = {
    "dxt1": {"dx10-70": rewritten(dxgi=70), "dx10-71": rewritten(dxgi=71), "dx10-72": rewritten(dxgi=72)},
    "dxt3": {"dx10-73": rewritten(dxgi=73), "dx10-74": rewritten(dxgi=74), "dx10-75": rewritten(dxgi=75)},
    "dxt5": {"dx10-76": rewritten(dxgi=76), "dx10-77": rewritten(dxgi=77), "dx10-78": rewritten(dxgi=78)},
    "bc4": {"fourcc-BC4U": rewritten(b"BC4U"), "dx10-79": rewritten(dxgi=79), "dx10-80": rewritten(dxgi=80)},
    "bc5": {"fourcc-BC5U": rewritten(b"BC5U"), "dx10-82": rewritten(dxgi=82), "dx10-83": rewritten(dxgi=83)},
    "bc7": {"dx10-97": rewritten(dxgi=97), "dx10-98": rewritten(dxgi=98), "dx10-99": rewritten(dxgi=99),
            "dx10-98-mips0": rewritten(dxgi=98, mips=0)},
    "rgba": {"masks-rgba": rewritten(b"\0\0\0\0", pf_flags=0x41, bits=32, masks=(0xFF, 0xFF00, 0xFF0000, 0xFF000000),
                                     swap=True),
             "dx10-27": rewritten(dxgi=27, swap=True), "dx10-28": rewritten(dxgi=28, swap=True),
             "dx10-29": rewritten(dxgi=29, swap=True), "dx10-87": rewritten(dxgi=87), "dx10-90": rewritten(dxgi=90),
             "dx10-91": rewritten(dxgi=91)},
}

# Files of another format or size, which no texture of the kind can take.
REFUSED = {
    "dxt1": {"nvcompress-bc3": nvcompress_as("-bc3"), "convert-dxt5": convert("dxt5"), "pillow": pillow("RGBA"),
             "nvcompress-odd-size": odd_size_dxt1},
    "dxt3": {"convert-dxt3": convert("dxt3"), "nvcompress-bc3": nvcompress_as("-bc3")},
    "dxt5": {"nvcompress-bc2": nvcompress_as("-bc2"), "nvcompress-bc1": nvcompress_as("-bc1"),
             "convert-opaque": convert("dxt5", alpha=False)},  # no alpha channel: ImageMagick writes DXT1
    "bc4": {"fourcc-BC4S": rewritten(b"BC4S"), "dx10-81": rewritten(dxgi=81), "nvcompress-bc5": nvcompress_as("-bc5")},
    "bc5": {"fourcc-BC5S": rewritten(b"BC5S"), "dx10-84": rewritten(dxgi=84), "nvcompress-bc4": nvcompress_as("-bc4")},
    "bc7": {"dx10-95": rewritten(dxgi=95), "dx10-71": rewritten(dxgi=71)},
    "rgba": {"pillow-rgb": pillow("RGB"), "convert-opaque": convert("none", alpha=False),
             "dx10-88": rewritten(dxgi=88), "nvcompress-bc1": nvcompress_as("-bc1"),
             "masks-rgbx": rewritten(b"\0\0\0\0", pf_flags=0x40, bits=32, masks=(0xFF0000, 0xFF00, 0xFF, 0))},
}


class Context:
    pass


def initial_levels(kind, folder, count, size):
    """The TEX's pixel data: for a block format, nvcompress's chain of the
    source picture; for BC7, which no tool here writes, patterned bytes."""
    if kind.code == CODE_RGBA:
        return rgba_levels(source_picture(size), count)
    if kind.code == CODE_BC7:
        return [bytes((i * 29 + lv * 7 + (i >> 4) * 3) & 0xFF for i in range(level_size(CODE_BC7, *size, lv)))
                for lv in range(count)]
    png = os.path.join(folder, "source.png")
    tool_input(kind, source_picture(size)).save(png)
    chain = os.path.join(folder, "source.dds")
    run(["nvcompress", kind.nv, png, chain])
    return Dds.load(chain).levels(kind.code, count)


def prepare(program, folder, kind, levels, size):
    ctx = Context()
    ctx.kind, ctx.levels, ctx.size = kind, levels, size
    ctx.tex = tex_bytes(kind.code, *size, initial_levels(kind, folder, levels, size))
    ctx.arc = os.path.join(folder, "tex.arc")
    write_file(ctx.arc, arc_bytes([("tex\\pic", ctx.tex), ("tex\\next", b"XFS\0" + bytes(16))]))
    ctx.work = os.path.join(folder, "work")
    program.export(ctx.arc, ctx.work)
    ctx.exported = os.path.join(ctx.work, "tex", "pic.dds")
    ctx.out = ctx.exported
    ctx.png = os.path.join(folder, "edited.png")
    ctx.png_rgb = os.path.join(folder, "edited_rgb.png")
    if kind.code == CODE_BC7:
        ctx.edited = None
        full = full_chain(size)
        data = bytes((i * 53 + 11) & 0xFF for i in range(sum(level_size(CODE_BC7, *size, lv) for lv in range(full))))
        ctx.chain = Dds(dds_bytes(*size, full, data, fourcc=b"DX10", dxgi=98))
        return ctx
    # Decode the export, check it shows the source picture, paint the edit.
    decoded = decode(ctx.exported)
    want = channel_values(tool_input(kind, source_picture(size)), kind.channels)
    got = channel_values(decoded, kind.channels)
    err = mean_error(got, want, size[0])
    check(err <= kind.tolerance, f"the exported DDS decodes {err:.2f} away from the source picture")
    if kind.channels == "L":
        ctx.edited = paint(Image.merge("RGBA", (decoded,) * 4), (200,) * 4)
    elif kind.channels == "RG":
        ctx.edited = paint(tool_input(kind, decoded), FILL[:2] + (0, 255))
    else:
        ctx.edited = paint(tool_input(kind, decoded), FILL)
    ctx.edited.save(ctx.png)
    ctx.edited.convert("RGB").save(ctx.png_rgb)
    chain = os.path.join(folder, "chain.dds")
    if kind.nv:
        run(["nvcompress", kind.nv, ctx.png, chain])
        ctx.chain = Dds.load(chain)
    return ctx


def accepted(kind_name, levels, save, size=(W, H)):
    kind = KINDS[kind_name]

    def case(program, folder):
        ctx = prepare(program, folder, kind, levels, size)
        save(ctx)
        saved = Dds.load(ctx.out)
        new = program.import_(ctx.arc, ctx.work)
        entries = read_arc(new)
        tex = entries[0][2]
        head = 16 + 8 * levels
        check(len(tex) == len(ctx.tex) and tex[:head] == ctx.tex[:head], "the TEX's header or size changed")
        check(entries[1][2] == b"XFS\0" + bytes(16), "the entry after the texture changed")
        again = os.path.join(folder, "again")
        program.export(new, again)
        result = Dds.load(os.path.join(again, "tex", "pic.dds"))
        want = saved.levels(kind.code, levels)
        if kind.code == CODE_RGBA and (saved.b_mask == 0xFF or saved.dxgi in (87, 90, 91)):
            want = [swap_rb(level) for level in want]
        check(result.pixels == b"".join(want),
              f"the second export does not hold the saved file's first {levels} levels ({saved.summary()})")
        if ctx.edited is None:
            return
        got = channel_values(decode(os.path.join(again, "tex", "pic.dds")), kind.channels)
        edited = channel_values(ctx.edited, kind.channels)
        err = mean_error(got, edited, size[0])
        check(err <= kind.tolerance, f"the picture arrives {err:.2f} away from the edited one ({saved.summary()})")
        rect = mean_error(got, edited, size[0], RECT)
        check(rect <= kind.tolerance + 2, f"the painted rectangle arrives {rect:.2f} away ({saved.summary()})")
    return case


def refused(kind_name, levels, save, level_words=False, size_word=None, size=(W, H)):
    """size_word: a refusal for the picture's size names the texture's size
    (its format need not be named)."""
    kind = KINDS[kind_name]

    def case(program, folder):
        ctx = prepare(program, folder, kind, levels, size)
        save(ctx)
        line = program.refused_import(ctx.arc, ctx.work, "pic.dds")
        if not size_word:
            check(any(word in line for word in kind.needs), f"the ERROR line does not name {kind.name}: {line}")
        if level_words:
            check(re.search(r"\b%d\b" % levels, line), f"the ERROR line does not say {levels} levels: {line}")
        if size_word:
            check(size_word in line, f"the ERROR line does not say {size_word}: {line}")
    return case


def tool_cases(k, size, level_counts, prefix):
    out = []
    for name, (save, written) in savers(k, size).items():
        for levels in level_counts:
            count = levels if written == "L" else written
            if count >= levels:
                out.append((f"{prefix}-{levels}-{name}", accepted(k, levels, save, size)))
            else:
                out.append((f"{prefix}-{levels}-{name}", refused(k, levels, save, level_words=True, size=size)))
    return out


def cases():
    out = []
    for k in KINDS:
        out += tool_cases(k, (W, H), (1, 3, full_chain((W, H))), f"tex/{k}")
        if k in ("dxt1", "dxt5", "rgba"):
            out += tool_cases(k, NPOT, (3, full_chain(NPOT)), f"tex/{k}-npot")
        for name, save in REWRITES.get(k, {}).items():
            levels = 3
            if "mips0" in name:
                out.append((f"tex/{k}-1-{name}", accepted(k, 1, save)))
                out.append((f"tex/{k}-3-{name}", refused(k, 3, save, level_words=True)))
            else:
                out.append((f"tex/{k}-{levels}-{name}", accepted(k, levels, save)))
        for name, save in REFUSED.get(k, {}).items():
            size_word = str(W) if name.endswith("odd-size") else None
            out.append((f"tex/{k}-3-{name}", refused(k, 3, save, size_word=size_word)))
    return out


CASES = cases()

if __name__ == "__main__":
    need_tools("convert", "nvcompress")
    sys.exit(run_cases("tex", CASES, sys.argv))
