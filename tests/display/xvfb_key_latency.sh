#!/usr/bin/env bash
# Key-to-photon latency on a virtual X display of its own, through the Present
# extension: tools/key_latency presses Space 60 times at phases spread over a
# frame against tools/bare_loop --flip-on-space and reads the screen until it
# turns, while present_watch (a client of its own) sees every frame the server completes.
# Xvfb counts a vblank from half a period before it, and a frame for a vblank
# it already counts is shown at once: handed over inside that window, each
# frame reaches the screen right after the keys were read, so the median is
# about half a frame (the wait for the next read), at most MAX_MEDIAN (0.65,
# as on the old route; more for sanitized code). Every press must show, the pace must follow the server's vblanks, and
# the frames through Present must each be
# copied at the vblank after the one before (one slip at most, at the start).
#
#   xvfb_key_latency.sh PATH/TO/bare_loop PATH/TO/key_latency PATH/TO/present_watch [MAX_MEDIAN]
set -euo pipefail

usage="usage: xvfb_key_latency.sh PATH/TO/bare_loop PATH/TO/key_latency PATH/TO/present_watch [MAX_MEDIAN]"
loop=${1:?$usage}
latency=${2:?$usage}
watch=${3:?$usage}
bound=${4:-0.65}
# shellcheck source=tests/display/xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"

start_xvfb 640x480
: >"$work/out"
: >"$work/err"
DISPLAY=$display QUILLON_FRAME_LOG="$work/frames" "$loop" --flip-on-space >"$work/out" 2>"$work/err" &
app_pid=$!
window=$(DISPLAY=$display timeout 10 xdotool search --sync --onlyvisible --name '^bare loop$' | head -n 1)
[ -n "$window" ] || fail "no window named bare loop appeared"
# The refresh measured and the server's lead learnt before the presses.
sleep 1.5
DISPLAY=$display "$watch" "$window" 420 12 >"$work/shown" 2>"$work/watch.err" &
other_pid=$!
DISPLAY=$display timeout 30 "$latency" --presses 60 >"$work/latency" 2>>"$work/err" ||
  fail "key_latency: $(cat "$work/latency")"
sed 's/^/  /' "$work/latency"
wait "$other_pid" || fail "present_watch: $(cat "$work/watch.err")"
other_pid=
escape_ends 20 "bare_loop"
frames=$(wc -l <"$work/shown")
[ "$frames" -ge 400 ] || fail "only $frames frames through Present: not the Present route"
awk '
  NR > 1 && ($4 != 0 || $2 != msc + 1) {
    if (++slips <= 5) printf "frame %d at msc %d, %d after the one before, mode %d\n", NR, $2, $2 - msc, $4
  }
  { msc = $2 }
  END { exit slips > 1 }' "$work/shown" || fail "frames not each at the vblank after the one before"
# The pace locked to the server's vblanks (deadlines on their period, a few
# microseconds off 1/60 s), not on 1/60 s deadlines where the frames would
# merely happen to meet them.
steps=$(awk 'NR > 120 { s = $2 - d; if (s == 16666666 || s == 16666667) on++; n++ }
             { d = $2 }
             END { printf "%d %d\n", on, n }' "$work/frames")
read -r on_sixtieth deadlines <<<"$steps"
[ "${deadlines:-0}" -ge 300 ] || fail "only ${deadlines:-0} deadlines in the frame log"
[ $((on_sixtieth * 10)) -le "$deadlines" ] ||
  fail "$on_sixtieth of $deadlines deadlines 1/60 s apart: the pace does not follow the vblanks"
median=$(awk '$1 == "median" { print $4 }' "$work/latency")
[ -n "$median" ] || fail "no median in: $(cat "$work/latency")"
awk -v m="$median" -v most="$bound" 'BEGIN { exit !(m <= most) }' ||
  fail "median key-to-photon latency $median frames through Present, expected at most $bound"
echo "ok: median key-to-photon latency $median frames through Present, $frames frames each at the next vblank"
