#!/usr/bin/env python3
"""Times how long the browser takes to open an archive, as the user sees it:
from the start of `korvath-arc --browse ARCHIVE` to its window on the screen
(the window is shown once its tree holds every entry), under a private X
server (Debian packages xvfb and xdotool). Prints each run and the median.

usage: browse_open.py [--runs N] [--program PATH] [ARCHIVE]

ARCHIVE defaults to the benchmark's mix archive (bench/data/mix.arc: 2000
entries of every kind), made by make_bench_arc.py when it is missing.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent


def start_xvfb():
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0", "1280x1024x24"],
                              pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as pipe:
        number = pipe.readline().strip()
    return server, ":" + number


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--program", default=str(HERE.parent / "build" / "korvath-arc"))
    parser.add_argument("archive", nargs="?", default=str(HERE / "data" / "mix.arc"))
    args = parser.parse_args()
    archive = Path(args.archive)
    if not archive.exists():
        archive.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run([sys.executable, HERE / "make_bench_arc.py", "--mix", "2000", archive], check=True)
    title = f"^{archive.name} - Korvath ARC Tool$"

    server, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display)
    times = []
    try:
        for _ in range(args.runs):
            started = time.monotonic()
            program = subprocess.Popen([args.program, "--browse", archive], env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
            while subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], env=env,
                                 capture_output=True).returncode != 0:
                if program.poll() is not None or time.monotonic() - started > 60:
                    raise SystemExit("the browser did not open")
                time.sleep(0.005)
            times.append(time.monotonic() - started)
            program.kill()
            program.wait()
            print(f"  opened in {times[-1]:.3f} s")
    finally:
        server.kill()
        server.wait()
    print(f"{archive.name}: the browser opens in {statistics.median(times):.3f} s (median of {len(times)})")


if __name__ == "__main__":
    main()
