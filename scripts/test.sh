#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan), then the
# release build (build), whose CTest summary ends the output.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)

scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVATH_SANITIZE=ON
asan=0
ctest --test-dir build-asan --output-on-failure -j "$jobs" || asan=$?

scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
release=0
ctest --test-dir build --output-on-failure -j "$jobs" || release=$?

if [ "$asan" -ne 0 ]; then echo "The sanitizer build failed its tests." >&2; fi
[ "$asan" -eq 0 ] && [ "$release" -eq 0 ]
