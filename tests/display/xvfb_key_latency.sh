#!/usr/bin/env bash
# Key-to-photon latency on a virtual X display of its own: tools/key_latency
# presses Space 30 times at random phases against tools/bare_loop
# --flip-on-space and reads the screen until it turns. A key read after one
# PresentFrame shows with the next, so the median is under one frame (half a
# frame on deadlines); every press must show.
#
#   xvfb_key_latency.sh PATH/TO/bare_loop PATH/TO/key_latency
set -uo pipefail

loop=${1:?usage: xvfb_key_latency.sh PATH/TO/bare_loop PATH/TO/key_latency}
latency=${2:?usage: xvfb_key_latency.sh PATH/TO/bare_loop PATH/TO/key_latency}
# shellcheck source=tests/display/xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"

start_xvfb 640x480
: >"$work/out"
: >"$work/err"
DISPLAY=$display "$loop" --flip-on-space >"$work/out" 2>"$work/err" &
app_pid=$!
DISPLAY=$display timeout 10 xdotool search --sync --onlyvisible --name '^bare loop$' >/dev/null ||
  fail "no window named bare loop appeared"
sleep 0.5
DISPLAY=$display timeout 30 "$latency" --presses 30 >"$work/latency" 2>>"$work/err" ||
  fail "key_latency: $(cat "$work/latency")"
sed 's/^/  /' "$work/latency"
escape_ends 20 "bare_loop"
median=$(awk '$1 == "median" { print $4 }' "$work/latency")
[ -n "$median" ] || fail "no median in: $(cat "$work/latency")"
awk -v m="$median" 'BEGIN { exit !(m < 1.0) }' || fail "median key-to-photon latency $median frames, expected under 1"
echo "ok: median key-to-photon latency $median frames"
