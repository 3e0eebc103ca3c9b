#!/usr/bin/env bash
# Installs what building and running the program needs, when missing, builds
# the program alone (no tests) into build/ and exports the example archive
# into examples/out.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DKORVATH_TESTS=OFF
build/korvath-arc -e examples/example.arc examples/out
