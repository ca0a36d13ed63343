#!/usr/bin/env bash
# The real game stopped for 2 s (SIGSTOP, then SIGCONT) three times in a
# round, on a virtual X display of its own. From its frame log
# (KESTROVA_FRAME_LOG: the time of every PresentFrame return), the interval
# after each pause must be a whole frame: the pace starts again from the
# frame that was late, and releases no frame at once.
#
#   xvfb_pause.sh PATH/TO/kestrova
set -euo pipefail

prog=${1:?usage: xvfb_pause.sh PATH/TO/kestrova}
work=$(mktemp -d)
xvfb_pid=
app_pid=

cleanup() {
  if [ -n "$app_pid" ]; then
    kill -CONT "$app_pid" 2>/dev/null || true
    kill "$app_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "FAIL: $*" >&2
  if [ -s "$work/err" ]; then sed 's/^/  err: /' "$work/err" | tail -n 20 >&2; fi
  exit 1
}

# Xvfb picks a free display number itself and writes it once it accepts clients.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
display=":$(head -n 1 "$work/display")"

DISPLAY=$display KESTROVA_FRAME_LOG="$work/frames" "$prog" >"$work/out" 2>"$work/err" &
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
DISPLAY=$display xdotool key Escape
status=0
timeout 20 tail --pid="$app_pid" -f /dev/null || fail "still running 20 s after Escape"
wait "$app_pid" || status=$?
app_pid=
[ "$status" -eq 0 ] || fail "exit status $status after Escape, expected 0"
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
