#!/usr/bin/env bash
# The Windows bare loop under Wine keeps the deadline pace. Wine's compositor
# reports that it does not compose, and its timing record is made up (the
# present rounded down to a nominal period, with no refresh count): the
# vblank pacer must not lock to it. On the deadlines every frame's deadline is
# exactly 1/60 s (16666666 or 16666667 ns) after the one before, except where
# a late frame restarts the pace; locked to Wine's 166666-tick period, or to
# any vblanks, the steps are other numbers. Also: 60 frames a second over the
# run, and Escape ends it with status 0.
#
#   wine_pace.sh PATH/TO/bare_loop.exe      (environment: see wine_common.sh)
set -euo pipefail
loop=${1:?usage: wine_pace.sh PATH/TO/bare_loop.exe}
# shellcheck source=tests/display/wine_common.sh
. "$(dirname "$0")/wine_common.sh"

# A Windows path: the program's own.
export QUILLON_FRAME_LOG="Z:$work/frames"
start_app "$loop" "bare loop"
# Long enough for the pacer to have measured any vblanks it was given (it
# needs 16) many times over.
sleep 5
escape_exits

[ -s "$work/frames" ] || fail "no frame log"
# The frames after the first 30 (the window is shown meanwhile): the share of
# deadline steps that are exactly one frame, and the mean return interval.
read -r steps exact mean <<<"$(awk '
  NR > 30 {
    if (n > 0) {
      d = $2 - deadline
      if (d == 16666666 || d == 16666667) exact++
      sum += $1 - ret
    }
    ret = $1; deadline = $2; n++
  }
  END { printf "%d %d %.4f\n", n - 1, exact, (n > 1 ? sum / (n - 1) / 1e6 : 0) }' "$work/frames")"
echo "  $steps frame steps, $exact of them exactly 1/60 s between deadlines, mean $mean ms a frame"
[ "$steps" -ge 200 ] || fail "only $steps frame steps in 5 s"
# A restart (a frame late by half a frame or more, on a busy machine) breaks
# the chain for a step or two.
[ $((exact * 10)) -ge $((steps * 9)) ] ||
  fail "the pace is not on its deadlines: only $exact of $steps steps are 1/60 s ($(awk 'NR > 30 && NR < 36 { print $2 - last } { last = $2 }' "$work/frames" | tr '\n' ' ')ns)"
awk -v m="$mean" 'BEGIN { exit !(m >= 16.617 && m <= 16.717) }' ||
  fail "not 60 frames a second: mean $mean ms a frame (16.667 +- 0.05)"
echo "wine pace test passed"
