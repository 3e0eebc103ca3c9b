#!/usr/bin/env bash
# The option dialog under a real X server (Xvfb): started without arguments the
# program shows a window titled "Korvath ARC Tool" with a 460 by 215 client
# area; closed from its close box or with Escape, the program ends at once with
# exit code 0 and no closing prompt. Without a usable display it says so and
# exits with 2, also when its dialog module is missing or broken; with a
# display, a missing or broken module gives one error line and exit code 1.
#   dialog_xvfb.sh <korvath-arc> <dialog_close> [screenshot.png]
set -euo pipefail
exe=$1 closer=$2 shot=${3:-}
work=$(mktemp -d)
xvfb= prog=
cleanup() {
  [ -n "$prog" ] && kill "$prog" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
prompt="Press ENTER to exit."
no_display="Error: The dialog needs a graphical display; give the arguments on the command line."

# Copies of the program beside no dialog module, and beside a broken one.
mkdir "$work/missing" "$work/broken"
cp "$exe" "$work/missing/korvath-arc"
cp "$exe" "$work/broken/korvath-arc"
echo "not a module" >"$work/broken/korvath-arc-dialog.so"

# No display to connect to: a Wayland session without its X server, and a
# display that does not answer (which FLTK alone would turn into an exit).
for env in "WAYLAND_DISPLAY=wayland-korvath" "DISPLAY=:9173"; do
  for program in "$exe" "$work/missing/korvath-arc" "$work/broken/korvath-arc"; do
    rc=0
    env -u DISPLAY -u WAYLAND_DISPLAY "$env" timeout 10 "$program" </dev/null >"$work/out" 2>&1 || rc=$?
    [ "$rc" -eq 2 ] || fail "$env $program: exit code $rc, expected 2"
    grep -qF "$no_display" "$work/out" || fail "$env $program: no display line"
    grep -qF "Usage: [option] <File.arc> <OutputFolder>" "$work/out" || fail "$env $program: no usage"
    ! grep -qF "ERROR" "$work/out" || fail "$env $program: an error line"
    ! grep -qF "$prompt" "$work/out" || fail "$env $program: closing prompt printed"
  done
done

# A private X server on a free display number; -noreset keeps it from resetting
# when its last client leaves, which a client connecting meanwhile would not survive.
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY

# With a display, a module that cannot be loaded is named in one error line.
for copy in missing broken; do
  rc=0
  timeout 10 "$work/$copy/korvath-arc" </dev/null >"$work/out" 2>"$work/err" || rc=$?
  [ "$rc" -eq 1 ] || fail "$copy module: exit code $rc, expected 1"
  [ "$(grep -c '^ERROR: ' "$work/err")" -eq 1 ] &&
    grep -qF "ERROR: The dialog cannot be loaded ($work/$copy/korvath-arc-dialog.so" "$work/err" ||
    fail "$copy module: standard error: $(cat "$work/err")"
done

timeout 15 "$exe" </dev/null >"$work/out" 2>"$work/err" &
prog=$!
window=$(timeout 10 xdotool search --sync --name '^Korvath ARC Tool$' | head -n1) || fail "no dialog window"
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" = 460 ] && [ "$HEIGHT" = 215 ] || fail "client area ${WIDTH}x${HEIGHT}, expected 460x215"
if [ -n "$shot" ]; then
  sleep 0.5  # let the first drawing settle
  import -window "$window" "$shot"
fi

"$closer" "$window" || fail "the window could not be closed"
rc=0
wait "$prog" || rc=$?
prog=
[ "$rc" -eq 0 ] || fail "exit code $rc after closing, expected 0; stderr: $(cat "$work/err")"
grep -qF "Korvath ARC Tool" "$work/out" || fail "no banner"
! grep -qF "$prompt" "$work/out" || fail "closing prompt printed without an operation"

# Escape closes it too.
timeout 15 "$exe" </dev/null >"$work/out" 2>"$work/err" &
prog=$!
window=$(timeout 10 xdotool search --sync --name '^Korvath ARC Tool$' | head -n1) || fail "no dialog window"
xdotool windowfocus --sync "$window" key Escape
rc=0
wait "$prog" || rc=$?
prog=
[ "$rc" -eq 0 ] || fail "exit code $rc after Escape, expected 0; stderr: $(cat "$work/err")"
! grep -qF "$prompt" "$work/out" || fail "closing prompt printed after Escape"
echo "dialog shown, closed from its close box and with Escape, program ended with 0"
