#!/usr/bin/env bash
# Frame pace, CPU use and peak memory of the real SDL backend on a virtual
# display of the given size, plus the X server's own CPU use meanwhile.
#
#   xvfb_measure.sh PATH/TO/sdl_smoke [WIDTHxHEIGHT] [SECONDS] [bare]
set -eu

prog=${1:?usage: xvfb_measure.sh PATH/TO/sdl_smoke [WIDTHxHEIGHT] [SECONDS] [bare]}
size=${2:-640x480}
seconds=${3:-10}
mode=${4:-}
work=$(mktemp -d)
xvfb_pid=

cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# CPU ticks (user + system) a process has used so far.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for ((i = 0; i < 100; ++i)); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }

before=$(ticks "$xvfb_pid")
start=$(date +%s.%N)
# shellcheck disable=SC2086  # `bare` is passed only when given
DISPLAY=":$(head -n 1 "$work/display")" "$prog" --measure "$seconds" $mode
after=$(ticks "$xvfb_pid")
end=$(date +%s.%N)
awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v s="$start" -v e="$end" -v size="$size" \
  'BEGIN { printf "display=%s xvfb_cpu_percent=%.2f\n", size, 100 * t / hz / (e - s) }'
