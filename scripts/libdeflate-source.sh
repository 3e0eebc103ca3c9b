#!/usr/bin/env bash
# Unpacks Debian's source of libdeflate 1.14 (the version the Linux build links)
# into a folder and prints the path of its tree: libdeflate-source.sh <folder>.
# Debian has no MinGW package of the library, so the Windows build compiles it
# from this tree. A tree that is already there is used as it is.
set -euo pipefail
version=1.14
debian_version=1.14-1
dir=$(mkdir -p "$1" && cd "$1" && pwd)
tree=$dir/libdeflate-$version
if [ ! -f "$tree/libdeflate.h" ]; then
  # A private apt state whose sources are the system's own, turned into
  # source-package entries: the system's lists stay as they are.
  apt=$dir/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d"
  one_line_sources() { sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$1"; }
  : > "$apt/sources.list"
  if [ -f /etc/apt/sources.list ]; then one_line_sources /etc/apt/sources.list > "$apt/sources.list"; fi
  for f in /etc/apt/sources.list.d/*.list; do
    if [ -f "$f" ]; then one_line_sources "$f" > "$apt/sources.list.d/$(basename "$f")"; fi
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    if [ -f "$f" ]; then sed 's/^Types:.*/Types: deb-src/' "$f" > "$apt/sources.list.d/$(basename "$f")"; fi
  done
  opts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/sources.list.d"
        -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Sandbox::User="$(id -un)")
  apt-get "${opts[@]}" -qq update >&2
  (cd "$dir" && apt-get "${opts[@]}" -qq source "libdeflate=$debian_version" >&2)
  rm -rf "$apt"
fi
echo "$tree"
