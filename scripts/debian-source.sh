#!/usr/bin/env bash
# Unpacks Debian's source of one package at one version into a folder and
# prints the path of its tree:
#   debian-source.sh [--suite <suite>] <package> <Debian version> <folder>
# e.g. debian-source.sh libdeflate 1.14-1 build-win/_deps. The Windows build
# compiles from these trees the libraries that Debian has no MinGW package of.
# The sources are the system's own apt sources; --suite reads another suite
# of the same archive instead of the system's release (its security and
# update suites are left out then). The tree is <folder>/<package>-<upstream
# version>; one that is already there is used as it is.
set -euo pipefail
suite=
if [ "${1:-}" = --suite ]; then
  suite=${2:?}
  shift 2
fi
if [ $# -ne 3 ]; then
  echo "usage: debian-source.sh [--suite <suite>] <package> <Debian version> <folder>" >&2
  exit 2
fi
package=$1 debian_version=$2
upstream=${debian_version#*:}  # no epoch
upstream=${upstream%-*}        # no Debian revision
dir=$(mkdir -p "$3" && cd "$3" && pwd)
tree=$dir/$package-$upstream
if [ ! -d "$tree" ]; then
  # Unpacked aside and moved into place whole, so that a tree at the final
  # path is always complete.
  work=$dir/.fetch-$package
  rm -rf "$work"
  mkdir -p "$work"
  trap 'rm -rf "$work"' EXIT
  # A private apt state whose sources are the system's own, turned into
  # source-package entries: the system's lists stay as they are.
  apt=$work/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d"
  # With --suite, an entry of the release itself (a suite name without "-")
  # reads the suite given; the others are dropped.
  one_line_sources() {
    awk -v suite="$suite" '$1 == "deb" {
      $1 = "deb-src"; i = 2
      if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }  # past the options: the address
      i++                                                # then the suite
      if (suite != "") { if ($i ~ /-/) next; $i = suite }
      print }' "$1"
  }
  deb822_sources() {
    awk -v suite="$suite" 'function flush() { if (stanza != "" && keep) printf "%s\n", stanza; stanza = ""; keep = 1 }
      BEGIN { keep = 1 }
      /^[[:space:]]*$/ { flush(); next }
      /^Types:/ { $0 = "Types: deb-src" }
      /^Suites:/ && suite != "" { keep = 0; for (i = 2; i <= NF; i++) if ($i !~ /-/) keep = 1; $0 = "Suites: " suite }
      { stanza = stanza $0 "\n" }
      END { flush() }' "$1"
  }
  : > "$apt/sources.list"
  if [ -f /etc/apt/sources.list ]; then one_line_sources /etc/apt/sources.list > "$apt/sources.list"; fi
  for f in /etc/apt/sources.list.d/*.list; do
    if [ -f "$f" ]; then one_line_sources "$f" > "$apt/sources.list.d/$(basename "$f")"; fi
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    if [ -f "$f" ]; then deb822_sources "$f" > "$apt/sources.list.d/$(basename "$f")"; fi
  done
  opts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/sources.list.d"
        -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Sandbox::User="$(id -un)")
  apt-get "${opts[@]}" -qq update >&2
  (cd "$work" && apt-get "${opts[@]}" -qq source "$package=$debian_version" >&2)
  if [ ! -d "$work/$package-$upstream" ]; then
    echo "apt-get source left no folder $package-$upstream" >&2
    exit 1
  fi
  mv "$work/$package-$upstream" "$tree"
fi
echo "$tree"
