#!/usr/bin/env bash
# Installs the Debian packages of one task, when missing:
#   deps.sh run       building and running the program
#   deps.sh package   also the Debian package and the Windows zip (scripts/package.sh)
#   deps.sh test      also everything the test suite needs (scripts/test.sh)
set -euo pipefail

run=(cmake ninja-build g++ zlib1g-dev libdeflate-dev libsquish-dev libpng-dev libstb-dev libfltk1.3-dev libx11-dev)
# dpkg-shlibdeps for the Debian package's Depends; the Windows build: MinGW-w64,
# dpkg-source for the sources of libdeflate, libsquish, libpng, stb and FLTK, and Wine to run the program
# once for its Readme.txt.
package=(dpkg-dev g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64)
test=(libgtest-dev python3 python3-pil xvfb xdotool
      openbox  # the window manager on the window tests' private X server
      imagemagick libnvtt-bin pigz zopfli  # the real-tool tests
      libgtk2.0-0  # GTK 2, which FLTK loads at run time for its GTK file chooser
      clang libclang-rt-14-dev  # the fuzz targets: clang and its libFuzzer runtime
      googletest                # GoogleTest's source for the Windows build
      desktop-file-utils shared-mime-info)  # the package test's checks of the menu entry and the type

case ${1:-} in
  run) packages=("${run[@]}") ;;
  package) packages=("${run[@]}" "${package[@]}") ;;
  test) packages=("${run[@]}" "${package[@]}" "${test[@]}") ;;
  *) echo "usage: deps.sh run|package|test" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
