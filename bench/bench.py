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
    ap.add_argument("--program", default=os.path.join(HERE, "..", "build", "korvath-arc"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--megabytes", type=float, default=100)
    ap.add_argument("--work", default=os.path.join(HERE, "data"))
    args = ap.parse_args()

    os.makedirs(args.work, exist_ok=True)
    archive = os.path.join(args.work, "bench_%g.arc" % args.megabytes)
    if not os.path.exists(archive):
        subprocess.check_call([sys.executable, os.path.join(HERE, "make_bench_arc.py"), archive, str(args.megabytes)])
    out = os.path.join(args.work, "out")
    arc_mb = os.path.getsize(archive) / 1e6

    results = {"export": [], "import": []}
    for i in range(args.runs):
        shutil.rmtree(out, ignore_errors=True)
        results["export"].append(run([args.program, "-e", archive, out]))
        results["import"].append(run([args.program, "-i", archive, out]))
    inflated_mb = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(out) for f in fs) / 1e6

    print("archive %.1f MB, exported files %.1f MB, %d runs" % (arc_mb, inflated_mb, args.runs))
    for op, runs in results.items():
        for seconds, peak in runs:
            print("  %-6s %7.2f s  %7.1f MB/s archive  %7.1f MB/s files  peak %7.1f MB" %
                  (op, seconds, arc_mb / seconds, inflated_mb / seconds, peak))
        best = min(runs)
        print("%-6s best %.2f s (%.1f MB/s archive), peak memory %.1f MB" % (op, best[0], arc_mb / best[0], max(p for _, p in runs)))
    new = archive + ".NEW"
    print("rebuilt archive %.1f MB" % (os.path.getsize(new) / 1e6))


if __name__ == "__main__":
    main()
