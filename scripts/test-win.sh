#!/usr/bin/env bash
# The Windows build (build-win): cross-built with MinGW-w64, libdeflate,
# libsquish, libpng, stb_image_resize and FLTK compiled from Debian's sources
# (cmake/LibdeflateSource.cmake, cmake/SquishSource.cmake, cmake/PngSource.cmake,
# cmake/StbSource.cmake, cmake/FltkWindows.cmake), and the whole test suite
# run under Wine, in a Wine prefix of its own inside the build folder, the zip
# that CPack makes included. Without a display: the one test of the dialog
# (tests/dialog_wine.sh) starts an X server of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-win
export WINEPREFIX=$PWD/$dir/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# The configure fetches the sources of libdeflate, libsquish and FLTK by itself; the build
# runs the program once under Wine for its Readme.txt.
scripts/build.sh "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DKORVATH_TESTS=ON -DKORVATH_WERROR=ON

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 300 wineboot -i >/dev/null 2>&1 || { echo "Could not set up the Wine prefix $WINEPREFIX." >&2; exit 1; }
fi
# One Wine server for all the test processes, ended with the run. Its service
# processes are started here, away from CTest's output pipes, which they would
# otherwise hold open after the test that started them.
wineserver -k 2>/dev/null || true  # the server that set up the prefix, if still there
wineserver -w
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
timeout 120 wineboot </dev/null >/dev/null 2>&1
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 120
