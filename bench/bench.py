#!/usr/bin/env python3
"""Times the program against arc-baseline, the same work done with zlib on one thread.

usage: bench.py [--runs N] [--only bench|many|mix] [--program PATH] [--baseline PATH] [--work DIR]

  --runs N     how often each side runs each step (default 3); the median counts
  --only NAME  measure one archive instead of all three
  --program    the program (default build/korvath-arc)
  --baseline   the baseline (default build/bench/arc-baseline)
  --work DIR   where the archives, the exported folders and the rebuilt
               archives go (default bench/data); the archives are made there
               by make_bench_arc.py on the first run and kept

Build both first, in a release build:
  scripts/build.sh build -DCMAKE_BUILD_TYPE=Release && python3 bench/bench.py

Three generated archives:
  bench  about 100 MB of archive in 392 entries of 1 KB to 4 MB, mostly large
  many   2000 entries of 1 KB to 4 MB, mostly small, about 100 MiB of content
  mix    2000 entries of 1 KB to 4 MB on a log scale, about 100 MiB of content,
         in fixed shares: 15 % message files in four languages, 30 % DXT1
         textures, 20 % stereo sounds, 15 % plain text, 20 % binary data

For each archive, four steps; in each the program and the baseline take turns,
N times each, so that both see the same machine:
  export               the program exports the archive into a new folder; the
                       baseline inflates every entry and writes it as a file
  import, none edited  the program imports the folder just exported
  import, 5 % edited   the same after one file in twenty (chosen at random,
                       the same every time) was edited
  import, all edited   the same after every file was edited
For an import the baseline inflates every entry, takes the edited content
instead where the entry's file was edited, deflates every entry at level 9 and
writes the archive. An edit changes one byte in the middle of the file: a
letter of a message in a .txt, a pixel byte in a .dds, a letter of a plain text
file, any byte of any other file; so the entry's content differs from the
stored one and the program has to compress it anew. The edits are undone after
their step.

Printed per step: the median wall time of both, the speed-up (baseline's time
over the program's), the median CPU time (user and system) of both, the program's
largest peak resident memory against the model "archive(s) + 64 MB + 4 x the
largest entry" (archive and new archive for an import), and for an import the
rebuilt archive's size against the baseline's. Each import's result is checked
once: the entries whose content changed must be exactly the edited ones, the
baseline's archive must hold the same contents, and the entries whose stored
zlib stream was kept byte for byte are counted.

Three runs take some eight minutes on an idle 2-core machine (three of them
for mix), mostly the baseline's imports. Wall times and speed-ups mean
something only on an otherwise idle machine; while other work runs, compare
the CPU columns too.
"""
import argparse
import hashlib
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
MiB = 1024.0 * 1024.0
ARCHIVES = (("bench", []), ("many", ["--entries", "2000"]), ("mix", ["--mix", "2000"]))
SCENARIOS = (("none edited", 0.0), ("5 % edited", 0.05), ("all edited", 1.0))


# Runs a command and prints its wall time, peak resident memory and CPU time.
# It runs in a small interpreter of its own: a process's peak memory starts
# from that of the process that started it, and this one holds the archives.
MEASURE = """
import os, sys, time
argv = sys.argv[1:]
null = os.open(os.devnull, os.O_WRONLY)
start = time.perf_counter()
pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=[(os.POSIX_SPAWN_DUP2, null, 1)])
_, status, usage = os.wait4(pid, 0)
seconds = time.perf_counter() - start
print(os.waitstatus_to_exitcode(status), seconds, usage.ru_maxrss, usage.ru_utime + usage.ru_stime)
"""


def run(argv):
    """Runs a command; returns (wall seconds, peak resident MiB, CPU seconds)."""
    proc = subprocess.run([sys.executable, "-S", "-c", MEASURE] + argv, capture_output=True)
    fields = proc.stdout.split()
    if proc.returncode != 0 or len(fields) != 4 or fields[0] != b"0":
        sys.exit("failed (%s): %s\n%s" % (fields[0].decode() if fields else "no result", " ".join(argv),
                                         proc.stderr.decode(errors="replace")))
    return float(fields[1]), int(fields[2]) / 1024.0, float(fields[3])


def read_entries(path):
    """The archive's entries as (name, stored stream) in table order."""
    with open(path, "rb") as f:
        data = f.read()
    count = struct.unpack_from("<H", data, 6)[0]
    entries = []
    for i in range(count):
        record = data[8 + 80 * i: 88 + 80 * i]
        zsize, offset = struct.unpack_from("<i", record, 68)[0], struct.unpack_from("<i", record, 76)[0]
        entries.append((record[:64].split(b"\0")[0].decode(), data[offset: offset + zsize]))
    return entries


def inflate(stream):
    return zlib.decompressobj().decompress(stream)


def contents(path):
    """(names, content digests, stored streams, content sizes) of an archive."""
    names, digests, streams, sizes = [], [], [], []
    for name, stream in read_entries(path):
        content = inflate(stream)
        names.append(name)
        digests.append(hashlib.sha1(content).digest())
        streams.append(stream)
        sizes.append(len(content))
    return names, digests, streams, sizes


def exported_files(folder, names):
    """The file that the export wrote for each entry, in table order."""
    by_base = {}
    for top, _, files in os.walk(folder):
        for f in files:
            path = os.path.join(top, f)
            by_base[os.path.splitext(os.path.relpath(path, folder))[0]] = path
    missing = [n for n in names if n.replace("\\", os.sep) not in by_base]
    if missing:
        sys.exit("the export wrote no file for %d entries, such as %s" % (len(missing), missing[0]))
    return [by_base[n.replace("\\", os.sep)] for n in names]


def letter_edit(data, start):
    """Offset and new byte for a letter at or after start (not one of an escape like <\\n>)."""
    for at in list(range(start, len(data))) + list(range(0, start)):
        c = data[at]
        if 97 <= c <= 122 and (at == 0 or data[at - 1] != 92):
            return at, 97 + (c - 97 + 1) % 26
    return start, data[start] ^ 0xFF


def edit_of(path):
    """(offset, new byte) that edits the file in its middle; see the module's text."""
    with open(path, "rb") as f:
        data = f.read()
    ext = os.path.splitext(path)[1]
    if ext == ".dds":
        header = 148 if data[84:88] == b"DX10" else 128
        at = header + (len(data) - header) // 2
        return at, data[at] ^ 0xFF
    if ext == ".txt" or (ext != ".wav" and data[:4].isalpha()):
        return letter_edit(data, len(data) // 2)
    at = len(data) // 2
    return at, data[at] ^ 0xFF


def patch(path, at, byte):
    """Writes one byte in place; returns the byte that was there."""
    with open(path, "r+b") as f:
        f.seek(at)
        old = f.read(1)[0]
        f.seek(at)
        f.write(bytes((byte,)))
    return old


def fresh(*paths):
    """Removes earlier output, and writes back what is pending, before a timed run."""
    for p in paths:
        if os.path.isdir(p):
            shutil.rmtree(p)
        elif os.path.exists(p):
            os.remove(p)
    os.sync()


def median(samples, i):
    return statistics.median(s[i] for s in samples)


def bench_archive(args, label, make_args):
    archive = os.path.join(args.work, label + ".arc")
    if not os.path.exists(archive):
        subprocess.check_call([sys.executable, os.path.join(HERE, "make_bench_arc.py")] + make_args + [archive])
    names, digests, streams, sizes = contents(archive)
    largest = max(sizes)
    arc_mib = os.path.getsize(archive) / MiB
    new, base = archive + ".NEW", archive + ".BASE"
    out, base_out = os.path.join(args.work, label + "_out"), os.path.join(args.work, label + "_base_out")
    print("\n%s: %d entries, archive %.1f MiB, content %.1f MiB, largest entry %.2f MiB"
          % (label, len(names), arc_mib, sum(sizes) / MiB, largest / MiB))
    print("%-22s %9s %9s %9s %9s %9s   %-26s %s" % ("", "program", "baseline", "speed-up", "prog CPU", "base CPU",
                                                    "peak MiB (model)", "archive vs baseline's"))
    model_rest = 64 + 4 * largest / MiB

    def report(step, prog, basel, model, sizes=""):
        peak = max(p for _, p, _ in prog)
        print("%-22s %7.2f s %7.2f s %8.2fx %7.2f s %7.2f s   %7.1f (%7.1f) %+7.1f   %s"
              % (step, median(prog, 0), median(basel, 0), median(basel, 0) / median(prog, 0), median(prog, 2),
                 median(basel, 2), peak, model, peak - model, sizes))

    # Export.
    prog, basel = [], []
    for _ in range(args.runs):
        fresh(out)
        prog.append(run([args.program, "-e", archive, out]))
        fresh(base_out)
        basel.append(run([args.baseline, "-e", archive, base_out]))
    shutil.rmtree(base_out)
    report("export", prog, basel, arc_mib + model_rest)
    files = exported_files(out, names)
    edits = [edit_of(f) for f in files]

    # The baseline's folders hold the edited entries' new contents, as the
    # program makes them from the edited files.
    base_in = {s: os.path.join(args.work, "%s_base_in_%d" % (label, i)) for i, (s, _) in enumerate(SCENARIOS)}
    chosen = {}
    for scenario, share in SCENARIOS:
        count = round(len(names) * share)
        chosen[scenario] = sorted(random.Random(20261216).sample(range(len(names)), count))
        fresh(base_in[scenario])
        os.makedirs(base_in[scenario])
    olds = [patch(files[i], *edits[i]) for i in range(len(files))]
    run([args.program, "-i", archive, out])
    for i in range(len(files)):
        patch(files[i], edits[i][0], olds[i])
    edited_contents = [inflate(s) for _, s in read_entries(new)]
    for scenario, _ in SCENARIOS:
        for i in chosen[scenario]:
            path = os.path.join(base_in[scenario], names[i].replace("\\", os.sep) + ".bin")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(edited_contents[i])
    del edited_contents

    # Imports.
    checks = []
    for scenario, _ in SCENARIOS:
        edited = chosen[scenario]
        olds = [patch(files[i], *edits[i]) for i in edited]
        try:
            prog, basel = [], []
            for _ in range(args.runs):
                fresh(new)
                prog.append(run([args.program, "-i", archive, out]))
                fresh(base)
                basel.append(run([args.baseline, "-i", archive, base_in[scenario]]))
        finally:
            for i, old in zip(edited, olds):
                patch(files[i], edits[i][0], old)
        new_mib, base_mib = os.path.getsize(new) / MiB, os.path.getsize(base) / MiB
        report("import, " + scenario, prog, basel, arc_mib + new_mib + model_rest,
               "%.2f vs %.2f MiB (%+.2f %%)" % (new_mib, base_mib, 100 * (new_mib / base_mib - 1)))

        new_names, new_digests, new_streams, _ = contents(new)
        _, base_digests, _, _ = contents(base)
        changed = [i for i in range(len(names)) if new_digests[i] != digests[i]]
        kept = sum(a == b for a, b in zip(new_streams, streams))
        problems = []
        if new_names != names:
            problems.append("names or order differ")
        if changed != edited:
            problems.append("%d entries changed, %d edited" % (len(changed), len(edited)))
        if base_digests != new_digests:
            problems.append("the baseline's contents differ")
        checks.append("%s: %d of %d streams kept%s" % (scenario, kept, len(names),
                                                       "; " + ", ".join(problems) if problems else ", contents right"))
    print("checks: " + "; ".join(checks))
    for p in base_in.values():
        shutil.rmtree(p)


def main():
    ap = argparse.ArgumentParser(description="Times the program against the one-thread zlib baseline.")
    build = os.path.join(HERE, "..", "build")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--only", choices=[a for a, _ in ARCHIVES])
    ap.add_argument("--program", default=os.path.join(build, "korvath-arc"))
    ap.add_argument("--baseline", default=os.path.join(build, "bench", "arc-baseline"))
    ap.add_argument("--work", default=os.path.join(HERE, "data"))
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    print("%d runs each, median; %d cores, load average %.2f at the start"
          % (args.runs, os.cpu_count(), os.getloadavg()[0]))
    for label, make_args in ARCHIVES:
        if args.only in (None, label):
            bench_archive(args, label, make_args)


if __name__ == "__main__":
    main()
