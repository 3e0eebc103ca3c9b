#!/usr/bin/env python3
"""Writes examples/example.arc: a small archive with one entry of every kind.

Run it again to make the archive anew: python3 examples/make_example.py
"""
import math
import os
import struct
import zlib


def gmd(name, messages, label_count=2, label_block_size=24):
    """A message file: header, name, label block, zero-terminated UTF-8 strings."""
    strings = b"".join(m.encode("utf-8") + b"\0" for m in messages)
    name_bytes = name.encode("ascii")
    head = b"GMD\0" + struct.pack("<IIII", 0x00010302, 0, 0, 0)
    head += struct.pack("<iiiii", label_count, len(messages), label_block_size, len(strings), len(name_bytes))
    labels = bytes((i * 37) & 0xFF for i in range(label_count * 32 + 2048 + label_block_size)) if label_count > 0 else b""
    return head + name_bytes + b"\0" + labels + strings


def tex(code, width, height, levels):
    """A texture: 16-byte header, mip table, then the levels back to back."""
    info = len(levels) | (width << 6) | (height << 19)
    head = b"TEX\0" + struct.pack("<IIBBH", 0x9D, info, 0, code, 1)
    offset = 16 + 8 * len(levels)
    table = b""
    for level in levels:
        table += struct.pack("<II", offset, 0)
        offset += len(level)
    return head + table + b"".join(levels)


def dxt1_level(width, height, colour565):
    """DXT1 blocks of one solid colour with a soft pattern of indices."""
    blocks = max(1, (width + 3) // 4) * max(1, (height + 3) // 4)
    out = b""
    for b in range(blocks):
        out += struct.pack("<HHI", colour565, colour565 >> 1, 0x55AA55AA ^ (b * 0x01010101 & 0xFFFFFFFF))
    return out


def wav(seconds=0.25, rate=8000):
    """A mono 16-bit PCM RIFF file with a short tone."""
    samples = b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * 440 * i / rate)))
                       for i in range(int(seconds * rate)))
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(samples)) + samples
    return b"RIFF" + struct.pack("<I", len(body)) + body


def arc(entries):
    """Header, 80-byte records, then every entry's zlib stream in table order."""
    out = bytearray(b"ARC\0" + struct.pack("<HH", 7, len(entries)))
    data = bytearray()
    table_end = 8 + 80 * len(entries)
    for name, content in entries:
        packed = zlib.compress(content, 6)
        record = name.encode("utf-8").ljust(64, b"\0")
        record += struct.pack("<IiIi", 0, len(packed), len(content) | 0x40000000, table_end + len(data))
        out += record
        data += packed
    return bytes(out + data)


def main():
    rgba = bytes((x * 32, y * 32, (x + y) * 16, 255)[c] for y in range(8) for x in range(8) for c in range(4))
    entries = [
        ("ui\\message\\menu_eng", gmd("menu_eng", ["New Game", "Continue", "Options:\nSound and Music", "Quit"])),
        ("ui\\texture\\icons_BM", tex(19, 32, 16, [dxt1_level(32 >> i, 16 >> i, 0xF800) for i in range(4)])),
        ("ui\\texture\\backdrop_NM", tex(7, 8, 8, [rgba])),
        ("sound\\se\\click", wav()),
        ("stage\\st101\\layout", b"XFS\0" + bytes(range(256)) * 4),
        ("stage\\st101\\preview", b"\x89PNG\r\n\x1a\n" + bytes(64)),
    ]
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "example.arc")
    with open(path, "wb") as f:
        f.write(arc(entries))
    print(path)


if __name__ == "__main__":
    main()
