#!/usr/bin/env bash
# The Windows program's dialog under Wine's X11 driver, on a private X server
# (Xvfb): started without arguments it shows its window, titled "Korvath ARC
# Tool"; a click into it and Escape close it, and the program ends at once
# with exit code 0 and no closing prompt.
#   dialog_wine.sh <wine> <korvath-arc.exe> [screenshot.png]
# The suite's Wine server is started without a display, so its default desktop
# draws nowhere. A copy of the program under a name of its own runs in a Wine
# desktop of its own (a setting of that name in the registry), which Wine
# opens on the X server that this script starts.
set -euo pipefail
wine=$1 exe=$2 shot=${3:-}
work=$(mktemp -d)
xvfb= prog=
cleanup() {
  [ -n "$prog" ] && kill "$prog" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export WINEDEBUG=-all

name=korvath-arc-dialog-test.exe desktop=korvath-dialog-test
cp "$exe" "$work/$name"
"$wine" reg add "HKCU\\Software\\Wine\\AppDefaults\\$name\\Explorer" /v Desktop /d "$desktop" /f >/dev/null 2>&1 ||
  fail "could not name the program's desktop"
"$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v "$desktop" /d 800x600 /f >/dev/null 2>&1 ||
  fail "could not size the program's desktop"

Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY

(cd "$work" && exec timeout 60 "$wine" "$work/$name" </dev/null >"$work/out" 2>"$work/err") &
prog=$!
window=$(timeout 30 xdotool search --sync --name '^Korvath ARC Tool$' | head -n1) || fail "no dialog window"
sleep 1  # let the first drawing settle
[ -z "$shot" ] || import -window "$window" "$shot"
# Into the picture, away from the buttons and the link, so that the window
# has the keyboard.
xdotool mousemove --window "$window" 230 80 click 1
sleep 0.5
xdotool key Escape
rc=0
wait "$prog" || rc=$?
prog=
[ "$rc" -eq 0 ] || fail "exit code $rc after Escape, expected 0; stderr: $(cat "$work/err")"
grep -qF "Korvath ARC Tool" "$work/out" || fail "no banner"
! grep -qF "Press ENTER to exit." "$work/out" || fail "closing prompt printed without an operation"
echo "dialog shown under Wine, closed with Escape, program ended with 0"
