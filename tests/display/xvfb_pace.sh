#!/usr/bin/env bash
# The real game's pace on a virtual X display of its own, from its frame log
# (KESTROVA_FRAME_LOG: the time of every PresentFrame return): a few hundred
# frames on the title screen and in a round, a mean interval of 16.667 ms
# within 0.05 ms, and no frame ahead of the pace. A log with too few frames
# fails too.
#
#   xvfb_pace.sh PATH/TO/kestrova
set -u

prog=${1:?usage: xvfb_pace.sh PATH/TO/kestrova}
# shellcheck source=tests/display/xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"

start_xvfb 640x480

: >"$work/out"
: >"$work/err"
DISPLAY=$display KESTROVA_FRAME_LOG="$work/frames" "$prog" >"$work/out" 2>"$work/err" &
app_pid=$!
DISPLAY=$display timeout 10 xdotool search --sync --onlyvisible --name '^KESTROVA$' >/dev/null ||
  fail "no window named KESTROVA appeared"
# Two and a half seconds of title, then Space and three seconds of a round.
sleep 2.5
DISPLAY=$display xdotool key space
sleep 3
DISPLAY=$display xdotool key Escape
wait_for 20 gone "$app_pid" || fail "still running 2 s after Escape"
wait "$app_pid"
status=$?
app_pid=
[ "$status" -eq 0 ] || fail "exit status $status after Escape, expected 0"
[ -f "$work/frames" ] || fail "no frame log written"

# The intervals after the first 30 frames (the window is mapped and shown
# meanwhile), in milliseconds. Each return is due 1/60 s after the one
# before; a wake-up that comes late on a busy machine makes its interval long
# and the next ones short, as the deadlines after it stay where they were. So
# what must hold is that frames never run ahead of the pace: no stretch of
# frames takes less than its count of 1/60 s by more than 10 ms, the most a
# late wake-up can be paid back here. An interval under 15 ms is allowed only
# as such a payback.
awk '
  NR > 31 {
    d = ($1 - prev) / 1e6; n++; sum += d
    if (n == 1 || d < low) low = d
    if (d > high) high = d
    ahead = $1 / 1e6 - n * (1000 / 60)  # the time against the pace, less is earlier
    if (n == 1 || ahead > latest) latest = ahead
    if (latest - ahead > 10) { bad++; printf "interval %d: %.3f ms, %.3f ms ahead of the pace\n", n, d, latest - ahead }
    if (d < 15) short++
  }
  { prev = $1 }
  END {
    if (n < 300) { printf "FAIL: only %d intervals in the frame log, expected at least 300\n", n; exit 1 }
    mean = sum / n
    printf "%d intervals: mean %.4f ms, shortest %.3f ms, longest %.3f ms, %d under 15 ms\n", n, mean, low, high, short
    if (mean < 16.6167 || mean > 16.7167) { print "FAIL: mean interval not 16.667 ms within 0.05"; exit 1 }
    if (bad > 0) { printf "FAIL: %d frames ahead of the pace\n", bad; exit 1 }
  }' "$work/frames" || fail "pace"

echo "xvfb pace test passed on $display"
