#!/usr/bin/python3
"""Draws the option dialog's 460 by 215 backdrop into tools/backdrop.jpg.

The build embeds that file in the program. Run this again after changing the
drawing (Pillow from the system Python, Debian package python3-pil):

    /usr/bin/python3 tools/make_backdrop.py [output.jpg]
"""
import math
import random
import sys
from pathlib import Path

from PIL import Image, ImageDraw, ImageFilter, ImageFont

WIDTH, HEIGHT = 460, 215
# The buttons and the two labels sit on this band, so it stays dark and calm.
BAND_TOP = 172


def font(size, bold=True):
    name = "DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"
    try:
        return ImageFont.truetype(name, size)
    except OSError:
        return ImageFont.load_default()


def sky(img):
    top, bottom = (22, 26, 64), (8, 8, 22)
    px = img.load()
    for y in range(HEIGHT):
        t = y / (HEIGHT - 1)
        for x in range(WIDTH):
            # A faint glow behind the crates on the right.
            glow = max(0.0, 1.0 - math.hypot(x - 360, y - 95) / 170.0) ** 2
            px[x, y] = tuple(
                int(top[i] * (1 - t) + bottom[i] * t + glow * (40, 30, 90)[i]) for i in range(3)
            )


def stars(draw, rng):
    for _ in range(70):
        x, y = rng.randrange(WIDTH), rng.randrange(BAND_TOP - 10)
        v = rng.randrange(90, 220)
        draw.point((x, y), fill=(v, v, min(255, v + 30)))


def crate(draw, cx, cy, s, shade):
    """An isometric box with its lid band: the archive."""
    top = [(cx, cy - s), (cx + s, cy - s // 2), (cx, cy), (cx - s, cy - s // 2)]
    left = [(cx - s, cy - s // 2), (cx, cy), (cx, cy + s), (cx - s, cy + s // 2)]
    right = [(cx, cy), (cx + s, cy - s // 2), (cx + s, cy + s // 2), (cx, cy + s)]
    r, g, b = shade
    draw.polygon(top, fill=(r + 60, g + 60, b + 70), outline=(200, 200, 255))
    draw.polygon(left, fill=(r + 20, g + 20, b + 35), outline=(150, 150, 230))
    draw.polygon(right, fill=(r, g, b + 15), outline=(150, 150, 230))
    # The band around the box.
    band = s // 3
    draw.line([(cx - s, cy - s // 2 + band), (cx, cy + band), (cx + s, cy - s // 2 + band)],
              fill=(145, 145, 255), width=2)


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("backdrop.jpg")
    rng = random.Random(7)
    img = Image.new("RGB", (WIDTH, HEIGHT))
    sky(img)
    draw = ImageDraw.Draw(img)
    stars(draw, rng)

    # Three crates, one opened: entries fly out of it.
    crate(draw, 330, 120, 30, (40, 44, 96))
    crate(draw, 392, 120, 30, (40, 44, 96))
    crate(draw, 361, 72, 30, (52, 56, 120))
    for i, (dx, dy) in enumerate([(-40, -40), (-10, -58), (25, -52), (50, -30)]):
        x, y = 361 + dx, 36 + dy // 2
        draw.rectangle([x - 6, y - 8, x + 6, y + 8], fill=(230, 230, 250), outline=(120, 120, 200))
        for k in range(3):
            draw.line([(x - 3, y - 4 + 4 * k), (x + 3, y - 4 + 4 * k)], fill=(120, 120, 200))

    # The title, with a soft shadow.
    title = "Korvath"
    shadow = Image.new("L", (WIDTH, HEIGHT), 0)
    ImageDraw.Draw(shadow).text((26, 40), title, font=font(44), fill=255)
    shadow = shadow.filter(ImageFilter.GaussianBlur(4))
    img.paste((0, 0, 0), mask=shadow)
    draw.text((22, 36), title, font=font(44), fill=(235, 235, 255))
    draw.text((25, 90), "ARC TOOL", font=font(20), fill=(145, 145, 255))
    draw.text((25, 120), "unpack  \u00b7  edit  \u00b7  repack", font=font(13, bold=False),
              fill=(190, 190, 220))

    # The calm band at the bottom, with a thin line on top.
    draw.rectangle([0, BAND_TOP, WIDTH, HEIGHT], fill=(12, 12, 30))
    draw.line([(0, BAND_TOP), (WIDTH, BAND_TOP)], fill=(90, 90, 170))

    img.save(out, "JPEG", quality=92, optimize=True)


if __name__ == "__main__":
    main()
