#!/usr/bin/env bash
# The real game stopped for 2 s (SIGSTOP, then SIGCONT) three times in a
# round, on a virtual X display of its own. From its frame log
# (QUILLON_FRAME_LOG), the pace must start again from the frame that was
# late: no frame released at once, and soon each frame shown once, as early
# as before.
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

# From the frame log (RETURN DEADLINE SHOWN COUNTER, in ns):
# - the interval after each 2 s pause is not a frame released at once (the
#   0.5 ms of a pace that makes up for the pause): at least a quarter frame,
#   at most a frame and a half (a whole frame on the deadlines, up to the
#   vblank after next on the vblanks);
# - after two frames that find the vblanks again (the first is handed over
#   wherever the stop left it and shown at once; the next goes back to the
#   vblanks' phase, planned on the vblanks measured before the stop, and may
#   be a frame shorter or longer), the next 10 frames the server reports are
#   shown one per vblank (the counter rises by exactly one: none held
#   twice);
# - and as soon as before the pauses: the median time from one return to
#   the next frame's vblank moves by less than a quarter frame.
awk '
  function median(a, n,   i, j, t) {
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  NR > 1 {
    d = ($1 - prev) / 1e6
    if (first) {
      printf "pause of %.1f ms, then %.3f ms\n", pause, d
      if (d < 4 || d > 25) { printf "FAIL: %.3f ms after a pause\n", d; bad++ }
      first = 0
    }
    if ($4 != "-") {
      if (told > 0 && told <= 10 && lastCounter != "" && $4 != lastCounter + 1) {
        printf "FAIL: counter %s after %s, %d frames after pause %d\n", $4, lastCounter, 13 - told, pauses
        bad++
      }
      lastCounter = $4
      lag = ($3 - prev) / 1e6
      if (pauses == 0) before[++nb] = lag
      else if (told > 0 && told <= 10) after[++na] = lag
      if (told > 0) told--
    } else lastCounter = ""
    if (d > 1500) { pauses++; pause = d; first = 1; told = 12; lastCounter = "" }
  }
  { prev = $1 }
  END {
    if (pauses != 3) { printf "FAIL: %d pauses in the frame log, expected 3\n", pauses; exit 1 }
    if (nb < 10 || na < 20) { printf "FAIL: %d frames told before the pauses, %d after\n", nb, na; exit 1 }
    mb = median(before, nb); ma = median(after, na)
    printf "return to vblank: median %.2f ms before the pauses, %.2f ms after\n", mb, ma
    if (ma - mb > 4 || mb - ma > 4) { print "FAIL: the frames after a pause are shown later"; bad++ }
    if (bad > 0) exit 1
  }' "$work/frames" || fail "pace after a pause"

echo "xvfb pause test passed on $display"
