#!/usr/bin/env bash
# Makes the Debian package and the Windows zip in dist/, from release builds of
# the program alone in build-package/linux and build-package/windows.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh package
scripts/build.sh build-package/linux -DCMAKE_BUILD_TYPE=Release -DKORVATH_TESTS=OFF
scripts/build.sh build-package/windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DKORVATH_TESTS=OFF
mkdir -p dist
for dir in build-package/linux build-package/windows; do
  cpack --config "$dir/CPackConfig.cmake" -B "$dir/cpack" >"$dir/cpack.log" 2>&1 ||
    { cat "$dir/cpack.log" >&2; exit 1; }
  find "$dir/cpack" -maxdepth 1 \( -name '*.deb' -o -name '*.zip' \) -exec mv -f {} dist/ \;
done
ls -l dist
