#!/usr/bin/env python3
"""Times the export and the import of a large generated archive.

usage: bench.py [--program build/korvath-arc] [--runs 3] [--megabytes 100] [--work DIR]

Prints wall time, throughput (archive bytes and inflated bytes per second) and
peak resident memory of each run, and the best of the runs.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run(argv):
    """Runs a command; returns (seconds, peak resident MB)."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s\n%s" % (" ".join(argv), err))
    return seconds, usage.ru_maxrss / 1024.0


def main():
    ap = argparse.ArgumentParser()
    build = os.path.join(HERE, "..", "build")
    ap.add_argument("--program", default=os.path.join(build, "korvath-arc"))
    ap.add_argument("--baseline", default=os.path.join(build, "bench", "arc-baseline"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--megabytes", type=float, default=100)
    ap.add_argument("--work", default=os.path.join(HERE, "data"))
    args = ap.parse_args()

    os.makedirs(args.work, exist_ok=True)
    archive = os.path.join(args.work, "bench_%g.arc" % args.megabytes)
    if not os.path.exists(archive):
        subprocess.check_call([sys.executable, os.path.join(HERE, "make_bench_arc.py"), archive, str(args.megabytes)])
    out, base_out = os.path.join(args.work, "out"), os.path.join(args.work, "base_out")
    arc_mb = os.path.getsize(archive) / 1e6

    # The program and the baseline take turns, so that both see the same machine.
    times = {(who, op): [] for who in ("program", "baseline") for op in ("export", "import")}
    for _ in range(args.runs):
        shutil.rmtree(out, ignore_errors=True)
        shutil.rmtree(base_out, ignore_errors=True)
        times["program", "export"].append(run([args.program, "-e", archive, out]))
        times["baseline", "export"].append(run([args.baseline, "-e", archive, base_out]))
        times["program", "import"].append(run([args.program, "-i", archive, out]))
        times["baseline", "import"].append(run([args.baseline, "-i", archive, base_out]))
    files_mb = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(out) for f in fs) / 1e6
    new_mb = os.path.getsize(archive + ".NEW") / 1e6
    base_mb = os.path.getsize(archive + ".BASE") / 1e6

    print("archive %.1f MB, exported files %.1f MB, %d runs, %d cores" % (arc_mb, files_mb, args.runs, os.cpu_count()))
    for op in ("export", "import"):
        prog, base = min(times["program", op]), min(times["baseline", op])
        peak = max(p for _, p in times["program", op])
        # The model: the whole input archive, and for the import the whole new
        # archive; what is above it is the entries in flight and the program itself.
        model = arc_mb + (new_mb if op == "import" else 0)
        print("%s: program %.2f s (%.1f MB/s), baseline %.2f s, %.2f times faster; "
              "peak %.1f MB = model %.1f MB %+.1f MB" % (op, prog[0], arc_mb / prog[0], base[0], base[0] / prog[0],
                                                       peak, model, peak - model))
    print("rebuilt archive %.2f MB, baseline's %.2f MB (%+.2f%%)" % (new_mb, base_mb, 100 * (new_mb / base_mb - 1)))


if __name__ == "__main__":
    main()
