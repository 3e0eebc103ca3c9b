#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail

packages=(cmake ninja-build g++ zlib1g-dev libdeflate-dev libgtest-dev python3 python3-pil
          libfltk1.3-dev libx11-dev xvfb xdotool
          imagemagick libnvtt-bin pigz zopfli  # the real-tool tests
          clang libclang-rt-14-dev  # the fuzz targets: clang and its libFuzzer runtime
          # the Windows build: MinGW-w64, GoogleTest's source, dpkg-source for
          # libdeflate's source, and Wine to run the tests
          g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest dpkg-dev wine wine64)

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
