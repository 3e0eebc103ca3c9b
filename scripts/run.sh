#!/usr/bin/env bash
# Installs what is missing, builds build/korvath-arc and exports the example
# archive into examples/out.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
build/korvath-arc -e examples/example.arc examples/out
