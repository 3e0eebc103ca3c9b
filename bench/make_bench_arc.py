#!/usr/bin/env python3
"""Writes a large archive of varied, realistic content for the benchmark.

usage: make_bench_arc.py OUT.arc [MEGABYTES]   (default about 100 MB of archive)

Entries of 1 KB to 4 MB: message files, block-compressed and uncompressed
textures, PCM audio, structured binary data and already-compressed data, in
the proportions of a real game archive. Deterministic for a given seed.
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


def tex(rng, size):
    code = rng.choice((19, 42, 42, 48, 7))
    bpp = {19: 0.5, 42: 1.0, 48: 1.0, 7: 4.0}[code]
    side = 4
    while (side * 2) * (side * 2) * bpp * 4 / 3 <= size and side < 4096:
        side *= 2
    levels, w, h = [], side, side
    while w >= 4 and h >= 4:
        levels.append(block_level(rng, code, w, h))
        w, h = w // 2, h // 2
    if code == 7:
        levels = levels[:1]
    info = len(levels) | (side << 6) | (side << 19)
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


def main():
    out, megabytes = sys.argv[1], float(sys.argv[2]) if len(sys.argv) > 2 else 100
    rng = random.Random(20261216)
    target = int(megabytes * 1024 * 1024)
    entries, archive_size = [], 0
    while archive_size < target:
        make, _, folder = rng.choices(KINDS, weights=[k[1] for k in KINDS])[0]
        size = int(math.exp(rng.uniform(math.log(1024), math.log(4 * 1024 * 1024))))
        content = make(rng, size)
        name = "bench\\%s\\%s_%04d" % (folder, folder, len(entries))
        entries.append((name, content, zlib.compress(content, 6)))
        archive_size += len(entries[-1][2]) + 80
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
