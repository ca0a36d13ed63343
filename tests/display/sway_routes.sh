#!/usr/bin/env bash
# The real game's two routes to the screen on a headless sway of its own:
#  - pure Wayland (no Xwayland) on a 1440x960 output: the picture goes out in
#    shared-memory buffers, scaled twice over between black bars, with no
#    OpenGL at work (Mesa's software renderer, llvmpipe, runs threads of its
#    own) or even loaded; the title is seen, Space starts a round whose lines sweep the whole
#    picture, Escape ends it with status 0;
#  - sway with Xwayland: with the DISPLAY that sway gives its own clients the
#    game goes the X11 way (its window is on Xwayland's display), and plays
#    the same with the compositor's keys.
#
#   sway_routes.sh PATH/TO/kestrova PATH/TO/picture_check
#
# sway refuses root: as root it and the programs run as nobody (uid 65534),
# the programs copied where nobody can read them.
set -euo pipefail

prog=${1:?usage: sway_routes.sh PATH/TO/kestrova PATH/TO/picture_check}
check=${2:?usage: sway_routes.sh PATH/TO/kestrova PATH/TO/picture_check}
# shellcheck source=tests/display/xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"
# shellcheck source=tests/display/nobody_common.sh
. "$(dirname "$0")/nobody_common.sh"
cp "$prog" "$work/kestrova"
chmod 755 "$work/kestrova"
keys_pid=

socket_of() { find "$work/run" -maxdepth 1 -type s -name 'wayland-[0-9]*' -printf '%f\n' | head -n 1; }
sway_up() { [ -n "$(socket_of)" ]; }
# start_sway XWAYLAND WxH: sway as $other_pid, its socket in $wayland; its
# Xwayland's DISPLAY (when enabled) lands in $work/home/display.
start_sway() {
  rm -f "$work/home/display"
  printf 'xwayland %s\noutput HEADLESS-1 resolution %s\nexec sh -c %s\n' "$1" "$2" \
    "'echo \"\$DISPLAY\" >$work/home/display'" >"$work/sway.conf"
  as_user WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 sway -c "$work/sway.conf"
  "${cmd[@]}" >"$work/sway.log" 2>&1 &
  other_pid=$!
  wait_for 100 sway_up || fail "sway did not start: $(tail -n 5 "$work/sway.log")"
  wayland=$(socket_of)
}
stop_sway() {
  kill "$other_pid"
  wait "$other_pid" || true
  other_pid=
  rm -f "$work/run/$wayland" "$work/run/$wayland.lock"
}

# Sends key $1 from a virtual keyboard that stays a while after it.
send_key() {
  as_user WAYLAND_DISPLAY="$wayland" wtype -s 500 -k "$1" -s 2000
  "${cmd[@]}" 2>>"$work/err" &
  keys_pid=$!
}
keys_done() {
  wait "$keys_pid" || true
  keys_pid=
}

# start_game [NAME=VALUE...]: the game on the compositor, as $app_pid.
start_game() {
  : >"$work/out"
  : >"$work/err"
  as_user WAYLAND_DISPLAY="$wayland" "$@" "$work/kestrova"
  "${cmd[@]}" >"$work/out" 2>"$work/err" &
  app_pid=$!
}
title_or_gone() { title_shown || gone "$app_pid"; }
# plays ROUTE: the title shown, Space leaves it, Escape ends with status 0.
plays() {
  wait_for 100 title_or_gone || fail "$1: no yellow cross through the centre (last: $(pixel title 100 240))"
  kill -0 "$app_pid" 2>/dev/null || fail "$1: the game ended without showing its title"
  [ "$(pixel title 100 238)" = "0 0 0" ] || fail "$1: cross wider than 2 pixels"
  [ "$(white_in title 5 132 5 36)" -gt 200 ] || fail "$1: no title text"
  [ "$(white_in title 460 635 460 475)" -gt 100 ] || fail "$1: no prompt"
  send_key space
  wait_for 50 left_title || fail "$1: Space did not leave the title screen"
  sleep 0.2
  shoot round2 || fail "$1: no screenshot"
  kill -0 "$app_pid" 2>/dev/null || fail "$1: the game ended on Space"
  keys_done
}
left_title() { shoot round1 && ! cmp -s "$work/title.rgb" "$work/round1.rgb"; }
ends_on_escape() {
  send_key Escape
  wait_for 40 gone "$app_pid" || fail "$1: still running after Escape"
  local status=0
  wait "$app_pid" || status=$?
  app_pid=
  keys_done
  [ "$status" -eq 0 ] || fail "$1: exit status $status after Escape, expected 0"
}

# pixel, white_in and title_shown, over the shoot defined below.
# shellcheck source=tests/display/screen_checks.sh
. "$(dirname "$0")/screen_checks.sh"

# --- Pure Wayland at 1440x960: the 640x480 picture twice over at x 80.
# shoot NAME: the whole screen as raw RGB in NAME.full.rgb, and the picture
# brought back to 640x480 (every other pixel) in NAME.rgb.
shoot() {
  as_user WAYLAND_DISPLAY="$wayland" grim -t ppm -
  "${cmd[@]}" >"$work/$1.ppm" 2>>"$work/err" || return 1
  [ "$(head -c 16 "$work/$1.ppm" | tr '\n' ' ')" = "P6 1440 960 255 " ] || return 1
  tail -c $((1440 * 960 * 3)) "$work/$1.ppm" >"$work/$1.full.rgb"
  convert -size 1440x960 -depth 8 "rgb:$work/$1.full.rgb" -crop 1280x960+80+0 +repage \
    -sample 640x480 "rgb:$work/$1.rgb"
}
route="pure Wayland"
start_sway disable 1440x960
start_game
plays "$route"
# Black bars and the whole picture moving (two shots a moment apart).
"$check" "$work/round1.full.rgb" "$work/round2.full.rgb" 1440 960 >"$work/check.txt" ||
  fail "$route: $(head -n 5 "$work/check.txt")"
threads=$(cat "/proc/$app_pid/task/"*/comm)
grep -q '^llvmpipe' <<<"$threads" && fail "$route: OpenGL draws the picture (llvmpipe threads)"
# SDL's Wayland windows load EGL and Mesa (50 MB) even when they draw nothing.
grep -qE '/lib(EGL|GL|GLX)[._]' "/proc/$app_pid/maps" && fail "$route: OpenGL is loaded"
ends_on_escape "$route"
[ -s "$work/err" ] && fail "$route: unexpected output on stderr"
echo "ok: $route: picture and black bars at 1440x960, no OpenGL"
stop_sway

# --- sway with Xwayland: the X11 route.
shoot() {
  as_user WAYLAND_DISPLAY="$wayland" grim -t ppm -
  "${cmd[@]}" >"$work/$1.ppm" 2>>"$work/err" || return 1
  tail -c $((640 * 480 * 3)) "$work/$1.ppm" >"$work/$1.rgb"
  [ "$(head -c 15 "$work/$1.ppm" | tr '\n' ' ')" = "P6 640 480 255 " ]
}
route="sway with Xwayland"
start_sway enable 640x480
wait_for 50 test -s "$work/home/display" || fail "$route: sway gave its clients no DISPLAY"
x_display=$(cat "$work/home/display")
[ -n "$x_display" ] || fail "$route: sway gave its clients no DISPLAY"
start_game DISPLAY="$x_display"
plays "$route"
as_user DISPLAY="$x_display" xwininfo -root -tree
"${cmd[@]}" >"$work/tree.txt" 2>>"$work/err" || fail "$route: xwininfo could not ask Xwayland"
grep -q '"KESTROVA"' "$work/tree.txt" || fail "$route: the game's window is not on Xwayland ($x_display)"
ends_on_escape "$route"
echo "ok: $route: the X11 route on $x_display"
echo "sway routes test passed"
