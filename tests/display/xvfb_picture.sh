#!/usr/bin/env bash
# The whole picture on screen during play, on a virtual X display of WxH:
# two screenshots of a round a moment apart differ in each of 64 columns and
# 64 rows of the picture, and the bars are black in both (picture_check).
# A strip of the screen that the backend leaves out of what it sends stands
# still, whatever it sends beside it.
#
#   xvfb_picture.sh PATH/TO/kestrova PATH/TO/picture_check WxH [--frame-thread]
#
# From 3840x2160 on a local server the picture goes out through the
# presenter thread; --frame-thread names the display unix/:N, the same local
# socket in a spelling the backend takes for a remote server, so the frame
# thread presents it through SDL (scaled by the helper threads).
set -euo pipefail

prog=${1:?usage: xvfb_picture.sh PATH/TO/kestrova PATH/TO/picture_check WxH [--frame-thread]}
check=${2:?usage: xvfb_picture.sh PATH/TO/kestrova PATH/TO/picture_check WxH [--frame-thread]}
size=${3:?usage: xvfb_picture.sh PATH/TO/kestrova PATH/TO/picture_check WxH [--frame-thread]}
route=${4:-}
width=${size%x*}
height=${size#*x}
# shellcheck source=tests/display/xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"

start_xvfb "$size"
[ "$route" = --frame-thread ] && display="unix/$display"

x() { DISPLAY=$display xdotool "$@"; }
shoot() {
  DISPLAY=$display import -window root -depth 8 "rgb:$work/$1.rgb" 2>>"$work/err" &&
    [ "$(stat -c %s "$work/$1.rgb")" -eq $((width * height * 3)) ]
}
# The title's cross is yellow through the middle of the screen.
title_shown() {
  shoot title &&
    [ "$(od -An -tu1 -j $((((height / 2) * width + width / 2) * 3)) -N 3 "$work/title.rgb" | xargs)" = \
      "255 255 0" ]
}

: >"$work/out"
: >"$work/err"
DISPLAY=$display "$prog" >"$work/out" 2>"$work/err" &
app_pid=$!
DISPLAY=$display timeout 10 xdotool search --sync --onlyvisible --name '^KESTROVA$' >/dev/null ||
  fail "no window named KESTROVA appeared"
wait_for 50 title_shown || fail "the title did not show"
threads=$(find "/proc/$app_pid/task" -mindepth 1 -maxdepth 1 | wc -l)

x key space
sleep 0.3
shoot round1 || fail "no screenshot"
sleep 0.3
shoot round2 || fail "no screenshot"
"$check" "$work/round1.rgb" "$work/round2.rgb" "$width" "$height" >"$work/check" ||
  fail "$size${route:+ $route}: $(cat "$work/check")"
cat "$work/check"

escape_ends 20 "$size${route:+ $route}"
echo "xvfb picture test passed at $size${route:+ $route} ($threads threads)"
