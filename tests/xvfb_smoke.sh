#!/usr/bin/env bash
# Smoke test of the real SDL backend on a virtual display of its own:
# it opens, presents, counts Space sent by xdotool, ends with 0 on Escape,
# dies on SIGTERM, and without a display exits 1 with one line on stderr.
#
#   xvfb_smoke.sh PATH/TO/sdl_smoke
set -u

prog=${1:?usage: xvfb_smoke.sh PATH/TO/sdl_smoke}
title=kestrova-smoke
work=$(mktemp -d)
xvfb_pid=
app_pid=

cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "FAIL: $*" >&2
  for f in out err; do
    [ -s "$work/$f" ] && sed "s/^/  $f: /" "$work/$f" >&2
  done
  exit 1
}

# Waits up to $2 tenths of a second for the command in $1 to succeed.
wait_for() {
  local i
  for ((i = 0; i < $2; ++i)); do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}

# Waits up to 5 s for the program to end; sets `status`.
wait_exit() {
  wait_for '! kill -0 "$app_pid" 2>/dev/null' 50 || fail "$1: still running after 5 s"
  wait "$app_pid"
  status=$?
  app_pid=
}

start_app() {
  : >"$work/out"
  : >"$work/err"
  DISPLAY=$display "$prog" >"$work/out" 2>"$work/err" &
  app_pid=$!
  DISPLAY=$display timeout 10 xdotool search --sync --onlyvisible --name "^$title\$" >/dev/null ||
    fail "no window named $title appeared"
  # Let the first frames and the window's start-up events through.
  sleep 0.5
}

# Xvfb picks a free display number itself and writes it once it accepts clients.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for '[ -s "$work/display" ]' 100 || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
display=":$(head -n 1 "$work/display")"

# Presses are counted, one per tap, and Escape ends with status 0.
start_app
DISPLAY=$display xdotool key space
wait_for 'grep -qx "space 1" "$work/out"' 50 || fail "first Space not counted"
DISPLAY=$display xdotool key space space
wait_for 'grep -qx "space 3" "$work/out"' 50 || fail "two quick taps not counted as two"
sleep 0.2
[ "$(grep -c '^space ' "$work/out")" -eq 3 ] || fail "more Space hits than taps"
DISPLAY=$display xdotool key Escape
wait_exit "Escape"
[ "$status" -eq 0 ] || fail "Escape: exit status $status, expected 0"
grep -qx escape "$work/out" || fail "Escape not seen"

# SIGTERM ends the process as a signal does, not as an ignored quit request.
start_app
kill -TERM "$app_pid"
wait_exit "SIGTERM"
[ "$status" -eq 143 ] || fail "SIGTERM: exit status $status, expected 143"

# No display: status 1 and one clear line, no hang.
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER timeout 10 "$prog" >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "no display: exit status $status, expected 1"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "no display: expected exactly one line on stderr"
grep -q '^kestrova: cannot open the display: ..*' "$work/err" || fail "no display: unclear message"
[ ! -s "$work/out" ] || fail "no display: unexpected output"

echo "xvfb smoke test passed on $display"
