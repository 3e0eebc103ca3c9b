"""The program started with too little address space for its threads (an
RLIMIT_AS, as `ulimit -v` sets it), exporting the example archive: from the
least space it loads in up to the first limit under which the export runs
through, every run either exports the archive or ends with exit code 1 and
exactly one "ERROR: " line, never with an uncaught exception. Among them is a
run that cannot start the program's own thread and, on a machine of several
cores, one that cannot start the export's workers. Started with one process
allowed to its user, it cannot start its own thread either.
    thread_limits_test.py <korvath-arc> <example.arc>"""

import os
import resource
import subprocess
import sys
import tempfile

exe, archive = sys.argv[1], sys.argv[2]
MIB = 1 << 20
failures = []
messages = set()
exported_at = None


def run(limit, out):
    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    return subprocess.run([exe, "-e", archive, out], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          errors="replace", preexec_fn=limited, timeout=60)


with tempfile.TemporaryDirectory() as work:
    # One mebibyte at a time: less than a thread's stack, so no window in
    # which only the threads fail is stepped over. Below the space that the
    # dynamic loader needs to report that it cannot map the libraries, the
    # loader itself may crash: those runs tell nothing about the program.
    loader_failed = False
    for mib in range(1, 513):
        r = run(mib * MIB, os.path.join(work, f"out{mib}"))
        if r.returncode == 127 and "error while loading shared libraries" in r.stderr:
            loader_failed = True
            continue
        if not loader_failed:
            continue
        lines = r.stdout.splitlines() + r.stderr.splitlines()
        errors = [line for line in lines if line.startswith("ERROR: ")]
        what = f"{mib} MiB: exit code {r.returncode}, output {lines[-4:]}"
        if r.returncode == 0 and "Done." in lines and not errors:
            exported_at = mib
            break
        if r.returncode != 1 or len(errors) != 1 or any("terminate" in line for line in lines):
            failures.append(what)
            continue
        messages.add(errors[0].split(". ")[0])

# One process allowed to the user (`ulimit -u 1`), which the program's own
# thread would exceed. Root is not held to the limit: as root the program runs
# as nobody.
def one_process():
    resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))
    if os.geteuid() == 0:
        os.setgroups([])
        os.setgid(65534)
        os.setuid(65534)


try:
    r = subprocess.run([exe, "-h"], stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace",
                       preexec_fn=one_process, timeout=60)
    if r.returncode != 1 or r.stdout or not r.stderr.startswith("ERROR: Cannot start the program's threads. ") \
            or len(r.stderr.splitlines()) != 1:
        failures.append(f"one process: exit code {r.returncode}, output {r.stdout!r} {r.stderr!r}")
except (PermissionError, subprocess.SubprocessError) as e:
    print(f"one process: not run ({e})")

if exported_at is None:
    failures.append("no limit up to 512 MiB let the export run through")
expected = ["ERROR: Cannot start the program's threads"]
if (os.cpu_count() or 1) > 1:
    expected.append("ERROR: Cannot start the worker threads")
for message in expected:
    if message not in messages:
        failures.append(f"no run ended with \"{message}\"; seen: {sorted(messages)}")

for f in failures:
    print("FAIL", f)
print(f"the export ran through from {exported_at} MiB; the runs below it ended with {sorted(messages)}")
sys.exit(1 if failures else 0)
