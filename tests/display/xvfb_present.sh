#!/usr/bin/env bash
# The game through the Present extension on a virtual X display of its own:
# a watcher of its window (present_watch, a client of its own) sees every
# frame the server completes. Past the first second (the refresh measured),
# each is copied at the vblank after the one before (msc up by exactly one:
# no frame held for two vblanks, none skipped for a later one), at 60 a
# second, at a ust on this machine's CLOCK_MONOTONIC; and the frame log's
# deadlines follow the server's vblanks, not 1/60 s steps.
#
# What Xvfb does: its fake CRTC counts 60 vblanks a second, msc being its
# clock rounded to the nearest vblank, so it counts vblank M from half a
# period before M, and a frame for M handed over from then on is shown at
# once, as M. The game learns that lead and hands each frame over inside the
# window (the presenter thread, which does not, asks a vblank later after a
# frame too late for its own): one slip, at most, and none after it.
#
# At 640x480 a screenshot must show the title, on either route. With
# --presenter the frames must come from the presenter thread
# (3840x2160). With --without-shm the server lacks MIT-SHM (Xvfb cannot leave
# Present out), so no shared-memory pixmap can be made: the game plays on
# its old route, through no Present at all, on 1/60 s deadlines.
#
#   xvfb_present.sh PATH/TO/kestrova PATH/TO/present_watch WxH [--presenter|--without-shm]
set -uo pipefail

usage="usage: xvfb_present.sh KESTROVA PRESENT_WATCH WxH [--presenter|--without-shm]"
prog=${1:?$usage}
watch=${2:?$usage}
size=${3:?$usage}
mode=${4:-}
# shellcheck source=tests/display/xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"

# The whole screen as raw 8-bit RGB, 640 x 480 x 3 bytes.
shoot() {
  DISPLAY=$display import -window root -depth 8 "rgb:$work/$1.rgb" 2>>"$work/err" &&
    [ "$(stat -c %s "$work/$1.rgb")" -eq $((640 * 480 * 3)) ]
}
# shellcheck source=tests/display/screen_checks.sh
. "$(dirname "$0")/screen_checks.sh"

if [ "$mode" = --without-shm ]; then
  start_xvfb "$size" -extension MIT-SHM
else
  start_xvfb "$size"
fi

DISPLAY=$display QUILLON_FRAME_LOG="$work/frames" "$prog" >"$work/out" 2>"$work/err" &
app_pid=$!
window=$(DISPLAY=$display timeout 10 xdotool search --sync --onlyvisible --name '^KESTROVA$' | head -n 1)
[ -n "$window" ] || fail "no window named KESTROVA appeared"

# 720 frames (12 s): the title, then a round from 2.5 s on.
seconds=25
[ "$mode" = --without-shm ] && seconds=8
DISPLAY=$display "$watch" "$window" 720 "$seconds" >"$work/shown" 2>"$work/watch.err" &
watch_pid=$!
sleep 1
# On either route the picture reaches the screen (640x480: the title's cross).
if [ "$size" = 640x480 ]; then
  wait_for 15 title_shown || fail "no title on the screen"
fi
sleep 1
DISPLAY=$display xdotool key space
watch_status=0
wait "$watch_pid" || watch_status=$?
if [ "$mode" = --presenter ]; then
  grep -qx presenter /proc/"$app_pid"/task/*/comm || fail "no presenter thread at $size"
fi
escape_ends 20 "$size"

# The frame log's deadlines after the first second: on 1/60 s steps (16666666
# or 16666667 ns) while the pace is on deadlines, on the vblanks' own period
# once it follows them (Xvfb's is a few microseconds off).
steps=$(awk 'NR > 61 { s = $2 - d; if (s == 16666666 || s == 16666667) on++; n++ }
             { d = $2 }
             END { printf "%d %d\n", on, n }' "$work/frames")
read -r on_sixtieth deadlines <<<"$steps"
[ "${deadlines:-0}" -ge 300 ] || fail "only ${deadlines:-0} deadlines in the frame log"

if [ "$mode" = --without-shm ]; then
  [ ! -s "$work/shown" ] || fail "$(wc -l <"$work/shown") frames through Present without MIT-SHM"
  [ $((on_sixtieth * 10)) -ge $((deadlines * 9)) ] ||
    fail "only $on_sixtieth of $deadlines deadlines 1/60 s apart on the old route"
  echo "xvfb without MIT-SHM: no frame through Present, $on_sixtieth of $deadlines deadlines 1/60 s apart"
  exit 0
fi

[ "$watch_status" -eq 0 ] || fail "the watcher saw $(wc -l <"$work/shown") frames of 720: $(cat "$work/watch.err")"
awk '
  # A slip: a frame not copied (skipped for a later one) or not at the vblank
  # after the one before. One slip spans at most three frames (late, skipped,
  # the next at the same vblank).
  function slip(why) {
    slips++
    if (slips <= 8) printf "frame %d (serial %d) %s\n", NR, $1, why
    if (!first_slip) first_slip = NR
    if (NR - first_slip > 2) apart++
  }
  NR > 60 {
    n++
    if ($4 != 0) slip("completed in mode " $4 ", not copied")
    if ($2 != msc + 1) slip("at msc " $2 ", " ($2 - msc) " after the one before")
    if ($5 < 0 || $5 > 100000) { lag++; if (lag <= 5) printf "frame %d seen %d us after its ust\n", NR, $5 }
    if (n == 1) first = $3
    last = $3
  }
  { msc = $2 }
  END {
    period = (last - first) / (n - 1)
    printf "%d frames: %d slips (%d after the first one), %d with a ust off our clock, period %.1f us\n", n, slips, apart, lag, period
    if (apart + lag > 0 || period < 16500 || period > 16850) exit 1
  }' "$work/shown" || fail "frames through Present at $size"
[ $((on_sixtieth * 10)) -le "$deadlines" ] ||
  fail "$on_sixtieth of $deadlines deadlines 1/60 s apart: the pace does not follow the vblanks"
echo "xvfb present test passed at $size ($on_sixtieth of $deadlines deadlines 1/60 s apart)"
