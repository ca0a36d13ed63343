#!/usr/bin/env bash
# The real game stopped for 2 s (SIGSTOP, then SIGCONT) three times in a
# round, on a virtual X display of its own. From its frame log
# (QUILLON_FRAME_LOG: the time of every PresentFrame return), the interval
# after each pause must be a whole frame: the pace starts again from the
# frame that was late, and releases no frame at once.
#
#   xvfb_pause.sh PATH/TO/kestrova
set -euo pipefail

prog=${1:?usage: xvfb_pause.sh PATH/TO/kestrova}
# shellcheck source=tests/display/xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"

start_xvfb 640x480
DISPLAY=$display QUILLON_FRAME_LOG="$work/frames" "$prog" >"$work/out" 2>"$work/err" &
app_pid=$!
DISPLAY=$display timeout 10 xdotool search --sync --onlyvisible --name '^KESTROVA$' >/dev/null ||
  fail "no window named KESTROVA appeared"
sleep 1
DISPLAY=$display xdotool key space
for _ in 1 2 3; do
  sleep 1
  kill -STOP "$app_pid"
  sleep 2
  kill -CONT "$app_pid"
done
sleep 1
escape_ends 200 "after the pauses"
[ -s "$work/frames" ] || fail "no frame log written"

# Each pause is an interval of about 2 s; the one after it must be a frame of
# 16.7 ms, give or take a late wake-up (not the 0.5 ms of a frame released at
# once).
awk '
  NR > 1 {
    d = ($1 - prev) / 1e6
    if (after) {
      printf "pause of %.1f ms, then %.3f ms\n", pause, d
      if (d < 14 || d > 25) bad++
      after = 0
    }
    if (d > 1500) { pauses++; pause = d; after = 1 }
  }
  { prev = $1 }
  END {
    if (pauses != 3) { printf "FAIL: %d pauses in the frame log, expected 3\n", pauses; exit 1 }
    if (bad > 0) { printf "FAIL: %d pauses not followed by a whole frame\n", bad; exit 1 }
  }' "$work/frames" || fail "pace after a pause"

echo "xvfb pause test passed on $display"
