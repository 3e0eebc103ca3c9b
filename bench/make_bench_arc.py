#!/usr/bin/env python3
"""Writes an archive of varied, realistic content for the benchmark.

usage: make_bench_arc.py OUT.arc [MEGABYTES]
       make_bench_arc.py --entries N OUT.arc [MEGABYTES]

Without --entries: entries of 1 KB to 4 MB, as many as make about MEGABYTES
MiB of archive (default 100): message files, block-compressed and uncompressed
textures, PCM audio, structured binary data and already-compressed data, in the
proportions of a real game archive; few, mostly large entries.

With --entries N: exactly N entries of 1 KB to 4 MB whose content adds up to
about MEGABYTES MiB (default 100), small ones dominating as in a real archive
(half of them under 10 KB, nine in ten under 64 KB, the largest 4 MB): plain
text, message files, DXT1 textures, PCM audio and binary data.

Both are deterministic.
"""
import array
import math
import random
import struct
import sys
import zlib

WORDS = ("the of and to in is you that it he was for on are as with his they at be this have from "
         "or one had by word but not what all were we when your can said there use an each which she "
         "do how their if will up other about out many then them these so some her would make like him "
         "into time has look two more write go see number no way could people my than first water been "
         "sword shield potion dragon village castle quest hunter monster forest ancient crystal").split()


def gmd(rng, size):
    messages, total = [], 0
    while total < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(3, 24)))
        if rng.random() < 0.2:
            line += "\n" + " ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 10)))
        messages.append(line.capitalize() + ".")
        total += len(line) + 2
    strings = b"".join(m.encode() + b"\0" for m in messages)
    labels = rng.randbytes(4 * 32 + 2048 + 64)
    head = b"GMD\0" + bytes(16) + struct.pack("<iiiii", 4, len(messages), 64, len(strings), 4)
    return head + b"name\0" + labels + strings


def tex(rng, size, code=None, wide=False):
    """A texture of at most about size bytes; wide allows twice as wide as high."""
    code = code or rng.choice((19, 42, 42, 48, 7))
    bpp = {19: 0.5, 42: 1.0, 48: 1.0, 7: 4.0}[code]
    side = 4
    while (side * 2) * (side * 2) * bpp * 4 / 3 <= size and side < 4096:
        side *= 2
    width = side * 2 if wide and side < 4096 and (side * 2) * side * bpp * 4 / 3 <= size else side
    levels, w, h = [], width, side
    while w >= 4 and h >= 4:
        levels.append(block_level(rng, code, w, h))
        w, h = w // 2, h // 2
    if code == 7:
        levels = levels[:1]
    info = len(levels) | (width << 6) | (side << 19)
    offset, table = 16 + 8 * len(levels), b""
    for level in levels:
        table += struct.pack("<II", offset, 0)
        offset += len(level)
    return b"TEX\0" + struct.pack("<IIBBH", 0xA0, info, 0, code, 1) + table + b"".join(levels)


def block_level(rng, code, w, h):
    blocks = (w // 4) * (h // 4)
    if code == 7:  # RGBA gradients with noise
        row = bytes((x * 255 // w) & 0xFF for x in range(w * 4))
        return b"".join(bytes(b ^ n for b, n in zip(row, rng.randbytes(len(row)))) if y % 3 else row
                        for y in range(h))
    # Block-compressed: endpoints from a small palette, random indices.
    palette = [rng.randbytes(4 if code == 19 else 8) for _ in range(32)]
    index_bytes = 4 if code == 19 else 8
    return b"".join(rng.choice(palette) + rng.randbytes(index_bytes) for _ in range(blocks))


def wav(rng, size):
    rate, samples = 44100, size // 2
    f1, f2 = rng.uniform(100, 800), rng.uniform(800, 4000)
    period = array.array("h", (int(9000 * math.sin(2 * math.pi * f1 * i / rate) +
                                   3000 * math.sin(2 * math.pi * f2 * i / rate)) for i in range(rate)))
    noise = rng.randbytes(samples)
    pcm = bytearray(period.tobytes() * (samples // rate + 1))[: samples * 2]
    pcm[0::16] = noise[: len(pcm[0::16])]  # low bits of every eighth sample
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(pcm)) + bytes(pcm)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def text(rng, size):
    """Plain text, taken as it is: a heading and lines of words."""
    out = [rng.choice(("Credits", "Notes", "Mission")) + "\r\n"]
    total = len(out[0])
    while total < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 16))).capitalize() + ".\r\n"
        out.append(line)
        total += len(line)
    return "".join(out).encode()[:size]


def records(rng, size):
    out = bytearray(b"XFS\0")
    x = 0.0
    while len(out) < size:
        x += rng.uniform(-1, 1)
        out += struct.pack("<fiHH", x, rng.randint(0, 100), len(out) & 0xFFFF, 7)
    return bytes(out[:size])


def packed(rng, size):
    return b"OGG\0" + rng.randbytes(size - 4)


KINDS = ((tex, 0.40, "tex"), (wav, 0.20, "snd"), (gmd, 0.10, "msg"), (records, 0.20, "dat"), (packed, 0.10, "bin"))


def dxt1(rng, size):
    return tex(rng, size, code=19, wide=True)


def gmd_sized(rng, size):
    # The label block of a generated message file takes about 2.3 KB.
    return gmd(rng, max(size - 2300, 64))


# Kinds by number of entries for the archive of many entries.
MANY_KINDS = ((text, 0.10, "txt"), (gmd_sized, 0.15, "msg"), (dxt1, 0.30, "tex"), (wav, 0.15, "snd"),
              (records, 0.20, "dat"), (packed, 0.10, "bin"))


def many_sizes(count, total):
    """count sizes from 1 KB to 4 MB adding up to about total bytes: nine in ten
    from 1 to 64 KB, evenly on a log scale, the rest from 64 KB to 4 MB, thinning
    out towards the top; the exponent that meets the total is found by bisection."""
    def sizes(k):
        out = []
        for i in range(count):
            q = (i + 0.5) / count
            out.append(int(1024 * 64 ** (q / 0.9)) if q < 0.9 else int(65536 * 64 ** (((q - 0.9) / 0.1) ** k)))
        return out
    lo, hi = 0.01, 100.0
    for _ in range(60):
        mid = (lo + hi) / 2
        lo, hi = (mid, hi) if sum(sizes(mid)) > total else (lo, mid)
    return sizes(hi)


def generate(rng, target):
    """Entries until the archive reaches about target bytes."""
    entries, archive_size = [], 0
    while archive_size < target:
        make, _, folder = rng.choices(KINDS, weights=[k[1] for k in KINDS])[0]
        size = int(math.exp(rng.uniform(math.log(1024), math.log(4 * 1024 * 1024))))
        content = make(rng, size)
        name = "bench\\%s\\%s_%04d" % (folder, folder, len(entries))
        entries.append((name, content, zlib.compress(content, 6)))
        archive_size += len(entries[-1][2]) + 80
    return entries


def generate_many(rng, count, total):
    """count entries whose content adds up to about total bytes."""
    # Textures have sides of powers of two and come out below the size asked
    # for: ask for a little more in all.
    sizes = many_sizes(count, int(total * 1.07))
    rng.shuffle(sizes)
    entries = []
    for size in sizes:
        make, _, folder = rng.choices(MANY_KINDS, weights=[k[1] for k in MANY_KINDS])[0]
        content = make(rng, size)
        name = "many\\%s\\%s_%04d" % (folder, folder, len(entries))
        entries.append((name, content, zlib.compress(content, 6)))
    return entries


def main():
    args = sys.argv[1:]
    count = None
    if args[:1] == ["--entries"]:
        count, args = int(args[1]), args[2:]
    if not 1 <= len(args) <= 2:
        sys.exit(__doc__)
    out, megabytes = args[0], float(args[1]) if len(args) > 1 else 100
    rng = random.Random(20261216)
    target = int(megabytes * 1024 * 1024)
    entries = generate(rng, target) if count is None else generate_many(rng, count, target)
    with open(out, "wb") as f:
        f.write(b"ARC\0" + struct.pack("<HH", 7, len(entries)))
        offset = 8 + 80 * len(entries)
        for name, content, z in entries:
            f.write(name.encode().ljust(64, b"\0") + struct.pack("<IiIi", 0, len(z), len(content) | 0x40000000, offset))
            offset += len(z)
        for _, _, z in entries:
            f.write(z)
    inflated = sum(len(c) for _, c, _ in entries)
    print("%s: %d entries, %.1f MB archive, %.1f MB inflated" % (out, len(entries), offset / 1e6, inflated / 1e6))


if __name__ == "__main__":
    main()
