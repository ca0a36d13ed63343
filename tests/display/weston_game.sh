#!/usr/bin/env bash
# The real game on weston, a compositor of its own each time, with no X
# server for the game: on the headless backend, which has no seat, it ends
# at once with one line and status 1, through our own window and through
# SDL's driver (SDL 2.26 itself would die there of a null pointer); on the X11 backend inside an Xvfb, which has a seat fed by
# the X server's keyboard, the title shows (weston's output is an X window,
# so the Xvfb's screenshot is the game's picture), Space starts a round,
# Escape ends it with status 0, and the picture went the shared-memory way,
# with no OpenGL loaded.
#
#   weston_game.sh PATH/TO/kestrova
#
# weston runs as nobody (uid 65534) when we are root, like sway in
# wayland_game.sh, with the game copied where nobody can read it.
set -euo pipefail

prog=${1:?usage: weston_game.sh PATH/TO/kestrova}
# shellcheck source=tests/display/xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"
# shellcheck source=tests/display/nobody_common.sh
. "$(dirname "$0")/nobody_common.sh"
cp "$prog" "$work/kestrova"
chmod 755 "$work/kestrova"

socket=kestrova-weston
# start_weston NAME=VALUE ARG...: weston on $socket with that one variable
# and those arguments, as $other_pid.
start_weston() {
  local var=$1
  shift
  as_user "$var" weston --socket="$socket" --idle-time=0 "$@"
  "${cmd[@]}" >"$work/weston.log" 2>&1 &
  other_pid=$!
  wait_for 100 test -S "$work/run/$socket" || fail "weston did not start: $(tail -n 5 "$work/weston.log")"
}
stop_weston() {
  kill "$other_pid"
  wait "$other_pid" || true
  other_pid=
}

# --- No seat: one line, status 1, at once.
start_weston WESTON_TEST=headless --backend=headless-backend.so
: >"$work/out"
: >"$work/err"
status=0
as_user WAYLAND_DISPLAY="$socket" timeout 10 "$work/kestrova"
"${cmd[@]}" >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || fail "headless weston: exit status $status, expected 1"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "headless weston: expected exactly one line on stderr"
grep -qx 'kestrova: cannot open the display: the Wayland compositor has no seat (no keyboard)' \
  "$work/err" || fail "headless weston: unclear message"
echo "ok: headless weston: $(cat "$work/err")"
# Where SDL's Wayland driver is asked for (SDL_FRAMEBUFFER_ACCELERATION set),
# the same check comes before it: SDL 2.26 would die of a null pointer.
status=0
as_user WAYLAND_DISPLAY="$socket" SDL_FRAMEBUFFER_ACCELERATION=1 timeout 10 "$work/kestrova"
"${cmd[@]}" >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || fail "headless weston, SDL's driver: exit status $status, expected 1"
grep -qx 'kestrova: cannot open the display: the Wayland compositor has no seat (no keyboard)' \
  "$work/err" || fail "headless weston, SDL's driver: unclear message"
echo "ok: headless weston, SDL's driver: $(cat "$work/err")"
stop_weston

# --- weston's X11 backend: a seat with the X server's keyboard.
start_xvfb 640x480
start_weston DISPLAY="$display" --backend=x11-backend.so --use-pixman --width=640 --height=480

# The whole screen as raw 8-bit RGB, 640 x 480 x 3 bytes: weston's window
# covers the Xvfb.
shoot() {
  DISPLAY=$display import -window root -depth 8 "rgb:$work/$1.rgb" 2>>"$work/err" &&
    [ "$(stat -c %s "$work/$1.rgb")" -eq $((640 * 480 * 3)) ]
}
# pixel, white_in and title_shown, over this script's shoot.
# shellcheck source=tests/display/screen_checks.sh
. "$(dirname "$0")/screen_checks.sh"

: >"$work/out"
: >"$work/err"
as_user WAYLAND_DISPLAY="$socket" "$work/kestrova"
"${cmd[@]}" >"$work/out" 2>"$work/err" &
app_pid=$!
title_or_gone() { title_shown || gone "$app_pid"; }
wait_for 100 title_or_gone || fail "x11 weston: no yellow cross through the centre (last: $(pixel title 100 240))"
kill -0 "$app_pid" 2>/dev/null || fail "x11 weston: the game ended without showing its title"
[ "$(pixel title 100 238)" = "0 0 0" ] || fail "x11 weston: cross wider than 2 pixels"
[ "$(white_in title 5 132 5 36)" -gt 200 ] || fail "x11 weston: no title text"
[ "$(white_in title 460 635 460 475)" -gt 100 ] || fail "x11 weston: no prompt"
# Our own window: SDL's Wayland windows load EGL and Mesa even to draw nothing.
grep -qE '/lib(EGL|GL|GLX)[._]' "/proc/$app_pid/maps" && fail "x11 weston: OpenGL is loaded"

left_title() { shoot round1 && ! cmp -s "$work/title.rgb" "$work/round1.rgb"; }
DISPLAY=$display xdotool key space
wait_for 50 left_title || fail "x11 weston: Space did not leave the title screen"
sleep 0.2
shoot round2 || fail "x11 weston: no screenshot"
cmp -s "$work/round1.rgb" "$work/round2.rgb" && fail "x11 weston: the picture did not move during a game"
kill -0 "$app_pid" 2>/dev/null || fail "x11 weston: the game ended on Space"

DISPLAY=$display xdotool key Escape
wait_for 20 gone "$app_pid" || fail "x11 weston: still running 2 s after Escape"
status=0
wait "$app_pid" || status=$?
app_pid=
[ "$status" -eq 0 ] || fail "x11 weston: exit status $status after Escape, expected 0"
# SDL's renderer would have said that it stood in for the shared memory.
grep -q "SDL's renderer" "$work/err" && fail "x11 weston: the picture went through SDL's renderer"
echo "weston game test passed (headless: refused; x11 backend on $display: played)"
