#!/usr/bin/env bash
# The real game on a large virtual X display (3840x2160 unless given; from
# there on the SDL backend presents off the frame thread, through a
# shared-memory image of its own): the title appears scaled between black
# bars, the frames go out through the presenter thread from 4 million pixels
# of picture on and through the frame thread below, Space starts a round whose
# picture keeps changing, the frame log keeps the pace (mean 16.667 ms within 0.05, no interval under 8 ms: a wake-up some
# milliseconds late on a busy machine shortens the next interval by as much,
# an unpaced loop gives under 1 ms), and Escape ends it with status 0.
#
#   xvfb_large.sh PATH/TO/kestrova [WxH] [--no-pace] [--other-ipc]
#
# --no-pace leaves the pace out: below 3840x2160 the frame thread presents
# and waits for the X server, which a loaded test run can stall; under
# ThreadSanitizer the frame thread itself is too slow for it.
# --other-ipc runs Xvfb in an IPC namespace of its own, as in a container
# with the X socket mounted: it cannot attach our shared memory, so the frame
# thread presents at every size (SDL sends the picture over the socket).
set -uo pipefail

prog=${1:?usage: xvfb_large.sh PATH/TO/kestrova [WxH] [--no-pace] [--other-ipc]}
size=${2:-3840x2160}
check_pace=1
other_ipc=0
for option in "${@:3}"; do
  case $option in
    --no-pace) check_pace=0 ;;
    --other-ipc) other_ipc=1 ;;
    *) echo "unknown option $option" >&2 && exit 2 ;;
  esac
done
width=${size%x*}
height=${size#*x}
# shellcheck source=tests/display/xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"

shoot() {
  DISPLAY=$display import -window root -depth 8 "rgb:$work/$1.rgb" 2>>"$work/err" &&
    [ "$(stat -c %s "$work/$1.rgb")" -eq $((width * height * 3)) ]
}
pixel() {
  od -An -tu1 -j $((($3 * width + $2) * 3)) -N 3 "$work/$1.rgb" | xargs
}

# Where surface pixel (x, y) lands: the picture is the largest 4:3 rectangle,
# centred, and each screen pixel shows the surface pixel under its centre.
picture_rect "$width" "$height"
# The screen column (row) whose centre falls in the middle of surface column x.
sx() { echo $((pic_x + (2 * $1 + 1) * pic_w / 1280)); }
sy() { echo $((pic_y + (2 * $1 + 1) * pic_h / 960)); }

# The fixed cross (surface rows 239-240, columns 319-320) yellow, the screen
# beside it black, and the bars black.
title_shown() {
  shoot title || return 1
  local at
  for at in "$(sx 100) $(sy 239)" "$(sx 600) $(sy 240)" "$(sx 319) $(sy 100)" \
    "$(sx 320) $(sy 400)"; do
    [ "$(pixel title "${at% *}" "${at#* }")" = "255 255 0" ] || return 1
  done
}

if [ "$other_ipc" = 1 ]; then
  # unshare execs Xvfb: $xvfb_pid is the server's. Without root, a user
  # namespace of its own gives the right to a new IPC namespace; where there
  # are none (a chroot, a container), sudo does.
  if [ "$(id -u)" -ne 0 ] && unshare --user --map-root-user true 2>/dev/null; then
    unshare --user --map-root-user --ipc Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp \
      3>"$work/display" >"$work/server.out" 2>&1 &
    xvfb_pid=$!
  else
    start_as_root unshare --ipc Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp
  fi
  wait_for 100 test -s "$work/display" ||
    fail "Xvfb in an IPC namespace of its own did not start: $(cat "$work/server.out")"
  display=":$(head -n 1 "$work/display")"
else
  start_xvfb "$size"
fi
: >"$work/out"
: >"$work/err"
DISPLAY=$display QUILLON_FRAME_LOG="$work/frames" "$prog" >"$work/out" 2>"$work/err" &
app_pid=$!
DISPLAY=$display timeout 10 xdotool search --sync --onlyvisible --name '^KESTROVA$' >/dev/null ||
  fail "no window named KESTROVA appeared"
wait_for 50 title_shown ||
  fail "no scaled yellow cross (last: $(pixel title "$(sx 100)" "$(sy 239)"))"
[ "$(pixel title "$(sx 100)" "$(sy 237)")" = "0 0 0" ] || fail "cross wider than 2 surface rows"
if [ "$pic_x" -gt 0 ]; then
  [ "$(pixel title $((pic_x - 1)) "$(sy 240)")" = "0 0 0" ] || fail "left bar not black"
  [ "$(pixel title $((pic_x + pic_w)) "$(sy 240)")" = "0 0 0" ] || fail "right bar not black"
fi
[ "$(pixel title "$(sx 300)" "$(sy 150)")" = "0 0 0" ] || fail "stray colour on the title screen"

# From 4 million pixels of picture on, the frames go out through the
# presenter thread (Xvfb attaches our shared memory); below, the frame thread
# presents them itself.
presenters=$(cat /proc/"$app_pid"/task/*/comm 2>/dev/null | grep -c '^presenter$')
if [ "$other_ipc" = 1 ]; then
  [ "$presenters" -eq 0 ] || fail "a presenter thread at $size, where the server has no shared memory of ours"
elif [ $((pic_w * pic_h)) -ge 4000000 ]; then
  [ "$presenters" -eq 1 ] || fail "$presenters presenter threads at $size, expected 1"
else
  [ "$presenters" -eq 0 ] || fail "a presenter thread at $size, where the frame thread presents"
fi

# A round: every screenshot differs from the last.
DISPLAY=$display xdotool key space
sleep 0.3
for shot in round1 round2 round3; do
  shoot $shot || fail "no screenshot"
  [ -n "${last:-}" ] && cmp -s "$work/$last.rgb" "$work/$shot.rgb" && fail "$shot: picture stood still"
  last=$shot
  sleep 0.2
done
sleep 3.5

DISPLAY=$display xdotool key Escape
wait_for 10 gone "$app_pid" || fail "still running 1 s after Escape"
wait "$app_pid"
status=$?
app_pid=
[ "$status" -eq 0 ] || fail "exit status $status after Escape, expected 0"

if [ "$check_pace" = 1 ]; then
  # The pace over the last 150 intervals: the quiet seconds before Escape (a
  # screenshot makes the server busy, and a frame presented by the frame thread
  # waits for it).
  pace=$(tail -n 151 "$work/frames" |
    awk '{ if (prev) { d = ($1 - prev) / 1e6; sum += d; n++; if (d < min || !min) min = d }
           prev = $1 }
         END { if (n) printf "%d %.4f %.3f", n, sum / n, min }')
  read -r intervals mean shortest <<<"$pace"
  [ "${intervals:-0}" -eq 150 ] || fail "only ${intervals:-0} frame intervals logged"
  awk -v m="$mean" 'BEGIN { exit !(m > 16.6167 && m < 16.7167) }' ||
    fail "mean frame interval $mean ms, expected 16.667 +- 0.05"
  awk -v s="$shortest" 'BEGIN { exit !(s >= 8) }' || fail "a frame interval of $shortest ms"
else
  intervals=unchecked mean=unchecked
fi

echo "xvfb large-display test passed at $size on $display$([ "$other_ipc" = 0 ] || echo ' (IPC apart)'): $intervals intervals, mean $mean ms"
