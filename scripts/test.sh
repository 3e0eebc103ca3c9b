#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan), then the
# release build (build), whose CTest summary ends the output. In between,
# every fuzz target runs for 30 seconds (scripts/fuzz.sh), and the Windows
# build is cross-built and its test suite run under Wine (scripts/test-win.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs=$(nproc)

scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVATH_SANITIZE=ON -DKORVATH_TESTS=ON -DKORVATH_WERROR=ON
asan=0
ctest --test-dir build-asan --output-on-failure -j "$jobs" || asan=$?

fuzz=0
scripts/fuzz.sh 30 || fuzz=$?

windows=0
scripts/test-win.sh || windows=$?

scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DKORVATH_TESTS=ON -DKORVATH_WERROR=ON
release=0
ctest --test-dir build --output-on-failure -j "$jobs" || release=$?

if [ "$asan" -ne 0 ]; then echo "The sanitizer build failed its tests." >&2; fi
if [ "$fuzz" -ne 0 ]; then
  echo "A fuzz target found a fault (build-fuzz/findings)." >&2
  if [ -f build-fuzz/fuzz-logs/findings.txt ]; then cat build-fuzz/fuzz-logs/findings.txt >&2; fi
  # The inputs themselves, small enough to be copied from the log and replayed.
  find build-fuzz/findings -type f -size -4k -print0 2>/dev/null | while IFS= read -r -d '' input; do
    echo "$input: $(base64 -w0 "$input")" >&2
  done
fi
if [ "$windows" -ne 0 ]; then echo "The Windows build failed its tests under Wine (build-win)." >&2; fi
[ "$asan" -eq 0 ] && [ "$fuzz" -eq 0 ] && [ "$windows" -eq 0 ] && [ "$release" -eq 0 ]
