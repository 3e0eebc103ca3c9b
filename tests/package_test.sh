#!/usr/bin/env bash
# The packages as a user gets them, made by CPack from a build folder into a
# scratch folder:
#   package_test.sh deb <cpack> <build folder> <example.arc> <README.md>
#   package_test.sh zip <cpack> <build folder> <example.arc> <README.md> <wine>
# deb: dpkg-deb -x gives the program, its dialog module and its Readme.txt in
# usr/lib/korvath-arc, a link to it in usr/bin, the man page and the README
# with its pictures; Depends names the package of every library the program
# and its dialog module link; without a display the program loads that module
# and says so. zip: one folder with korvath-arc.exe, Readme.txt, README.md and
# its pictures. Every file the README links is in the package.
# In both, Readme.txt holds what the program writes itself, and the packaged
# program exports the example archive exactly as the build's own program does
# (the example archive test pins that output), with nothing on standard error.
# The Debian one is started through its link, as a user who cannot write its
# folder: as root, the user nobody; otherwise, with the unpacked tree read-only.
set -euo pipefail
mode=$1 cpack=$2 build=$3 example=$4 readme_md=$5 wine=${6:-}
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
chmod 755 "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

# export_example <folder> <command...>: runs "<command> -e example.arc out" in
# the folder on a copy of the example archive; keeps stdout and stderr there.
export_example() {
  local dir=$1
  shift
  cp "$example" "$dir/example.arc"
  local rc=0
  (cd "$dir" && "$@" -e example.arc out </dev/null >"$dir/stdout" 2>"$dir/stderr") || rc=$?
  [ "$rc" -eq 0 ] || fail "export exit code $rc: $(cat "$dir/stderr")"
}

# same_export <reference folder> <folder>: the same lines, the same files, no
# warning. The closing line names each run's own folder, so it is compared
# apart from the others.
same_export() {
  local closing='^Wrote 6 files into .*out'$'\r''\?$'
  grep -q "$closing" "$2/stdout" || fail "no closing line: $(cat "$2/stdout")"
  cmp -s <(grep -v "$closing" "$1/stdout") <(grep -v "$closing" "$2/stdout") ||
    fail "console output differs:$(diff "$1/stdout" "$2/stdout")"
  [ ! -s "$2/stderr" ] || fail "standard error: $(cat "$2/stderr")"
  diff -r "$1/out" "$2/out" >/dev/null || fail "exported files differ: $(diff -rq "$1/out" "$2/out")"
}

# readme_links_resolve <folder>: every relative link of <folder>/README.md
# (a picture, another page) names a file that the package holds.
readme_links_resolve() {
  local target
  while read -r target; do
    [ -e "$1/$target" ] || fail "README.md links $target, which the package lacks"
  done < <(grep -o '](\([^)#]*\))' "$1/README.md" | sed 's/^](//; s/)$//' | grep -v '^[a-z]*:' || true)
}

# The build's own program, run from a writable copy: its output and the
# Readme.txt it writes beside itself are what the package must give.
reference() {
  local program=$1
  shift
  mkdir -p "$work/ref/bin"
  cp "$build/$program" "$work/ref/bin/"
  export_example "$work/ref" "$@" "$work/ref/bin/$program"
  [ -f "$work/ref/bin/Readme.txt" ] || fail "the build's program wrote no Readme.txt"
}

"$cpack" -G "${mode^^}" --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$work/cpack.log")"
package=$(find "$work/cpack" -maxdepth 1 -name "*.$mode")
[ -n "$package" ] || fail "cpack made no .$mode"

case $mode in
deb)
  reference korvath-arc
  root=$work/root
  dpkg-deb -x "$package" "$root"
  listing=$(cd "$root" && find . ! -type d | LC_ALL=C sort)
  expected="./usr/bin/korvath-arc
./usr/lib/korvath-arc/Readme.txt
./usr/lib/korvath-arc/korvath-arc
./usr/lib/korvath-arc/korvath-arc-dialog.so
./usr/share/applications/korvath-arc.desktop
./usr/share/doc/korvath-arc/README.md
./usr/share/doc/korvath-arc/docs/dialog-browse-windows.png
./usr/share/doc/korvath-arc/docs/dialog-browse.png
./usr/share/doc/korvath-arc/docs/dialog-chooser.png
./usr/share/doc/korvath-arc/docs/dialog-end.png
./usr/share/doc/korvath-arc/docs/dialog-windows.png
./usr/share/doc/korvath-arc/docs/dialog.png
./usr/share/icons/hicolor/128x128/apps/korvath-arc.png
./usr/share/man/man1/korvath-arc.1.gz
./usr/share/mime/packages/korvath-arc.xml"
  [ "$listing" = "$expected" ] || fail "package files:"$'\n'"$listing"
  [ "$(readlink "$root/usr/bin/korvath-arc")" = ../lib/korvath-arc/korvath-arc ] ||
    fail "usr/bin/korvath-arc is not a link to ../lib/korvath-arc/korvath-arc"
  cmp -s "$root/usr/lib/korvath-arc/Readme.txt" "$work/ref/bin/Readme.txt" ||
    fail "Readme.txt is not what the program writes"
  cmp -s "$root/usr/share/doc/korvath-arc/README.md" "$readme_md" || fail "README.md differs"
  readme_links_resolve "$root/usr/share/doc/korvath-arc"
  zcat "$root/usr/share/man/man1/korvath-arc.1.gz" | grep -q '^\.TH KORVATH-ARC 1 ' || fail "no man page header"
  # The menu entry: valid, starting the program by the name the package gives it.
  desktop=$root/usr/share/applications/korvath-arc.desktop
  desktop-file-validate "$desktop" || fail "the desktop entry is not valid"
  grep -qx 'Exec=korvath-arc --browse %f' "$desktop" || fail "the desktop entry does not start korvath-arc's browser"
  # The archives' type: taken by the MIME database, and the type the entry opens.
  mkdir -p "$work/mime/packages"
  cp "$root/usr/share/mime/packages/korvath-arc.xml" "$work/mime/packages/"
  update-mime-database "$work/mime" || fail "the MIME database refuses the archives' type"
  [ -f "$work/mime/application/x-korvath-arc.xml" ] || fail "the MIME database has no type application/x-korvath-arc"
  grep -qx 'MimeType=application/x-korvath-arc;' "$desktop" || fail "the desktop entry opens no archive"
  [ "$(dpkg-deb -f "$package" Recommends)" = xdg-utils ] || fail "the package does not recommend xdg-utils"

  # Depends: for every library the program or its dialog needs, a package
  # that holds it.
  depends=$(dpkg-deb -f "$package" Depends | tr ',|' '\n\n' | sed 's/^ *//; s/[ (].*//')
  multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
  libraries=$(for elf in korvath-arc korvath-arc-dialog.so; do readelf -d "$root/usr/lib/korvath-arc/$elf"; done |
    sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u)
  grep -qx 'libfltk\.so.*' <<<"$libraries" || fail "the dialog links no FLTK"
  # Lines "package:arch[, package:arch...]: /path/of/library".
  patterns=()
  for library in $libraries; do patterns+=("*/$multiarch/$library"); done
  owners=$(dpkg -S "${patterns[@]}" 2>/dev/null || true)
  for library in $libraries; do
    packages=$(grep "/$library\$" <<<"$owners" | sed 's|: /.*||' | tr ',' '\n' | sed 's/^ *//; s/:.*//')
    [ -n "$packages" ] || fail "no installed package holds $library"
    grep -qxF -f <(echo "$packages") <<<"$depends" ||
      fail "Depends names no package that holds $library ($packages): $(dpkg-deb -f "$package" Depends)"
  done

  # The unpacked program, started through its link by a user who cannot
  # write its folder.
  run=$work/user
  mkdir "$run"
  as_user=()
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$run"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  else
    chmod -R a-w "$root"
  fi
  for dir in "$root/usr/lib/korvath-arc" "$root/usr/bin"; do
    ! "${as_user[@]}" test -w "$dir" || fail "$dir is writable for the test user"
  done
  export_example "$run" "${as_user[@]}" "$root/usr/bin/korvath-arc"
  same_export "$work/ref" "$run"
  # Without arguments it loads its dialog from its own folder, which then
  # finds no display.
  rc=0
  (cd "$run" && env -u DISPLAY -u WAYLAND_DISPLAY "${as_user[@]}" "$root/usr/bin/korvath-arc" </dev/null \
    >"$run/dialog" 2>&1) || rc=$?
  [ "$rc" -eq 2 ] && grep -qF "Error: The dialog needs a graphical display" "$run/dialog" ||
    fail "no dialog (exit code $rc): $(cat "$run/dialog")"
  cmp -s "$root/usr/lib/korvath-arc/Readme.txt" "$work/ref/bin/Readme.txt" || fail "Readme.txt was changed"
  [ ! -e "$run/Readme.txt" ] || fail "a Readme.txt was written into the working folder"
  ;;
zip)
  export WINEDEBUG=-all
  reference korvath-arc.exe "$wine"
  mkdir "$work/unpacked"
  (cd "$work/unpacked" && cmake -E tar xf "$package")
  top=$(cd "$work/unpacked" && ls)
  [ "$(wc -l <<<"$top")" -eq 1 ] && [ -d "$work/unpacked/$top" ] || fail "not one folder in the zip: $top"
  folder=$work/unpacked/$top
  listing=$(cd "$folder" && find . | LC_ALL=C sort)
  [ "$listing" = $'.\n./README.md\n./Readme.txt\n./docs\n./docs/dialog-browse-windows.png\n./docs/dialog-browse.png\n./docs/dialog-chooser.png\n./docs/dialog-end.png\n./docs/dialog-windows.png\n./docs/dialog.png\n./korvath-arc.exe' ] ||
    fail "zip files:"$'\n'"$listing"
  cmp -s "$folder/Readme.txt" "$work/ref/bin/Readme.txt" || fail "Readme.txt is not what the program writes"
  cmp -s "$folder/README.md" "$readme_md" || fail "README.md differs"
  readme_links_resolve "$folder"
  mkdir "$work/user"
  export_example "$work/user" "$wine" "$folder/korvath-arc.exe"
  same_export "$work/ref" "$work/user"
  ;;
*)
  fail "unknown package kind $mode"
  ;;
esac
echo "$(basename "$package"): files, Readme.txt and the example export as the build's program gives them"
