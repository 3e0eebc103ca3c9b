#!/usr/bin/env python3
"""How closely the texture encoder keeps pictures, against nvcompress.

usage: texture_quality.py [--tool PATH] [--work DIR] [--formats bc1,bc2,...]

  --tool     the measuring program (default build/bench/texture_quality)
  --work     where the pictures and nvcompress's DDS files go (default
             bench/data/texture_quality)
  --formats  the formats to measure (default bc1,bc2,bc3,bc4,bc5)

Build the measuring program first, in a release build:
  scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DKORVATH_TESTS=ON
  python3 bench/texture_quality.py

Every picture of the set is encoded into each block format twice: by the
program (EncodeTextureLevels, first level only) and by nvcompress of the NVIDIA
texture tools (Debian package libnvtt-bin: nvcompress -bc1 ... -nomips). Both
first levels are put into a TEX and decoded by the program (DecodeTextureLevel),
and each is compared with the picture. The PSNR counts the channels that the
format keeps:
  BC1 (TEX code 19)        R G B, over the pixels whose alpha is 128 or more:
                           the program keeps DXT1's one bit of alpha, which
                           makes the others clear black, where nvcompress -bc1
                           drops alpha
  BC2, BC3 (codes 21, 42)  R G B A
  BC4 (code 25)            R; nvcompress 2.0 codes BC4 from alpha, so it is
                           given a copy of the picture with R copied into alpha
  BC5 (code 31)            R and G
A picture kept exactly counts as 99 dB.

The pictures, made with ImageMagick's convert (Debian package imagemagick):
its built-in rose, logo, wizard, granite and netscape, and made ones: a linear
and a radial gradient, text on a clear background, a plasma with grain (like a
photograph), and two with alpha edges (a disc and a soft-edged plasma).

Printed: every picture's PSNR for both encoders, then per format the mean over
the pictures, the difference, and the time per megapixel of the program's
encoding and of nvcompress (its whole run). The target is the program's mean
at most 0.5 dB below nvcompress's for each format; the exit status is 1 when
a format misses it.
"""
import argparse
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

FORMATS = {"bc1": 19, "bc2": 21, "bc3": 42, "bc4": 25, "bc5": 31}

# name -> convert arguments after "convert" and before the output file.
PICTURES = {
    "rose": ["rose:"],
    "logo": ["logo:"],
    "wizard": ["wizard:"],
    "granite": ["granite:"],
    "netscape": ["netscape:"],
    "gradient": ["-size", "256x256", "gradient:#e02010-#1030d0"],
    "radial": ["-size", "256x256", "radial-gradient:#ffe060-#102060"],
    "text": ["-size", "320x96", "xc:none", "-fill", "#f0f0f0", "-stroke", "#202020", "-strokewidth", "2",
             "-pointsize", "56", "-annotate", "+12+70", "Korvath"],
    "photo": ["-seed", "7", "-size", "256x256", "plasma:fractal", "-blur", "0x1", "-attenuate", "0.4",
              "+noise", "Gaussian"],
    "disc": ["-size", "256x256", "xc:none", "-fill", "#30a060", "-draw", "circle 128,128 128,30"],
    "soft_alpha": ["-seed", "3", "-size", "256x256", "plasma:fractal", "(", "-size", "256x256",
                   "radial-gradient:white-black", ")", "-alpha", "off", "-compose", "CopyOpacity", "-composite"],
}


def make_pictures(work):
    paths = {}
    for name, args in PICTURES.items():
        path = os.path.join(work, name + ".png")
        if not os.path.exists(path):
            # PNG32: 8-bit R G B A whatever the picture, as the export writes.
            subprocess.run(["convert", *args, "PNG32:" + path], check=True)
        paths[name] = path
    return paths


def red_in_alpha(png):
    """A copy of the picture whose alpha is its R, for nvcompress -bc4."""
    path = png[:-len(".png")] + "_red_in_alpha.png"
    if not os.path.exists(path):
        subprocess.run(["convert", png, "(", "+clone", "-alpha", "off", "-channel", "R", "-separate", "+channel", ")",
                        "-alpha", "off", "-compose", "CopyOpacity", "-composite", "PNG32:" + path], check=True)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", default=os.path.join(ROOT, "build", "bench", "texture_quality"))
    parser.add_argument("--work", default=os.path.join(ROOT, "bench", "data", "texture_quality"))
    parser.add_argument("--formats", default=",".join(FORMATS))
    args = parser.parse_args()
    formats = args.formats.split(",")
    os.makedirs(args.work, exist_ok=True)
    pictures = make_pictures(args.work)

    rows = {}  # (format, picture) -> (ours, nvcompress)
    ours_seconds = {f: 0.0 for f in formats}
    nv_seconds = {f: 0.0 for f in formats}
    megapixels = {f: 0.0 for f in formats}
    for fmt in formats:
        for name, png in pictures.items():
            dds = os.path.join(args.work, f"{name}_{fmt}.dds")
            nv_input = red_in_alpha(png) if fmt == "bc4" else png
            start = time.perf_counter()
            subprocess.run(["nvcompress", "-" + fmt, "-nomips", nv_input, dds], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            nv_seconds[fmt] += time.perf_counter() - start
            out = subprocess.run([args.tool, str(FORMATS[fmt]), png, dds], check=True, capture_output=True,
                                 text=True).stdout.split()
            rows[fmt, name] = (float(out[0]), float(out[1]))
            ours_seconds[fmt] += float(out[2])
            megapixels[fmt] += float(out[3])

    names = list(pictures)
    print("PSNR in dB, the program / nvcompress")
    print(f"{'picture':<12}" + "".join(f"{fmt.upper():>16}" for fmt in formats))
    for name in names:
        print(f"{name:<12}" + "".join(f"{rows[fmt, name][0]:>8.2f}{rows[fmt, name][1]:>8.2f}" for fmt in formats))
    print()
    print(f"{'format':<8}{'ours':>8}{'nvcomp':>8}{'diff':>8}{'ours s/MP':>11}{'nv s/MP':>9}  target")
    missed = []
    for fmt in formats:
        ours = sum(rows[fmt, n][0] for n in names) / len(names)
        nv = sum(rows[fmt, n][1] for n in names) / len(names)
        met = ours >= nv - 0.5
        if not met:
            missed.append(fmt)
        print(f"{fmt.upper():<8}{ours:>8.2f}{nv:>8.2f}{ours - nv:>+8.2f}{ours_seconds[fmt] / megapixels[fmt]:>11.3f}"
              f"{nv_seconds[fmt] / megapixels[fmt]:>9.3f}  {'met' if met else 'MISSED'}")
    print(f"\n{len(names)} pictures, {megapixels[formats[0]]:.3f} megapixels in all")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
