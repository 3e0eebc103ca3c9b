#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz) and runs every target
# for the given number of seconds (default 60), two at a time, each on a
# scratch copy of its seed inputs and kept regression inputs, so nothing in
# the repository changes. An input that crashes or hangs a target is left in
# build-fuzz/findings/<target>/ and fails the script; keep it as a regression
# input under fuzz/regressions/<target>/ once its fault is fixed.
#   scripts/fuzz.sh [seconds-per-target] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(entry_table export import inflate gmd tex dds text png)

scripts/build.sh build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVATH_FUZZ=ON -DKORVATH_SANITIZE=ON -DKORVATH_TESTS=OFF -DKORVATH_GUI=OFF -DKORVATH_WERROR=ON

# The scratch copies and the harnesses' own scratch folders, in memory when
# the machine has /dev/shm.
base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/korvath-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
build-fuzz/fuzz/make_seeds "$work/seeds" examples/example.arc
logs=build-fuzz/fuzz-logs
mkdir -p "$logs"
rm -f "$logs/findings.txt"

run_target() {
  local target=$1
  local corpus=$work/corpus/$target findings=build-fuzz/findings/$target
  mkdir -p "$corpus" "$findings" "$work/tmp-$target"
  cp -r "$work/seeds/$target"/. "$corpus"/
  if [ -d "fuzz/regressions/$target" ]; then cp -r fuzz/regressions/"$target"/. "$corpus"/; fi
  local status=0
  TMPDIR=$work/tmp-$target build-fuzz/fuzz/fuzz_"$target" "$corpus" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" >"$logs/$target.log" 2>&1 || status=$?
  local runs time
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$target.log" | tail -1)
  time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$logs/$target.log" | tail -1)
  if [ "$status" -eq 0 ]; then
    echo "fuzz $target: ${runs:-?} runs in ${time:-?} s, no finding"
  else
    # What the target said of the fault, kept for the end of the run (a CI
    # log may show only its last lines).
    {
      echo "fuzz $target: FOUND a fault after ${runs:-?} runs; see $logs/$target.log and $findings/"
      grep -E '^(==[0-9]+== *ERROR|SUMMARY|ALARM|MS:|artifact_prefix|Test unit written|fuzz: |Broken rule)|out-of-memory|deadly signal|leak' \
        "$logs/$target.log" | head -20 | sed 's/^/  /'
    } >>"$logs/findings.txt"
    echo "fuzz $target: FOUND a fault after ${runs:-?} runs; see $logs/$target.log and $findings/" >&2
  fi
  return "$status"
}

# Two targets at a time; the script fails when any of them found something.
failed=0
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge 2 ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
if [ "$failed" -ne 0 ] && [ -f "$logs/findings.txt" ]; then cat "$logs/findings.txt" >&2; fi
[ "$failed" -eq 0 ]
