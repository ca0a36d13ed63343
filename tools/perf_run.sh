#!/usr/bin/env bash
# Frame timing of the whole program: kestrova during a round on a 640x480
# virtual display for SECONDS (10), then, on the same display, tools/bare_loop
# (the same backend presenting an unchanging picture, nothing drawn) for as
# long. For both: frames that returned from PresentFrame in the window, the
# frame interval's median and 99th percentile (from the backend's own clock,
# through KESTROVA_FRAME_LOG), CPU as a percentage of one core, peak RSS; and
# the X server's CPU meanwhile, as the picture's copy to the screen is its work.
#
#   tools/perf_run.sh [--build-dir DIR] [SECONDS]     DIR defaults to ./build
#
# Needs Xvfb and xdotool; builds nothing (cmake --build DIR first).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"
SECONDS_TO_RUN=10
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) BUILD="$(cd "$2" && pwd)"; shift 2 ;;
    -h | --help) sed -n '2,12p' "$0"; exit 0 ;;
    *) SECONDS_TO_RUN=$1; shift ;;
  esac
done

fail() { echo "perf_run: $*" >&2; exit 1; }
for tool in Xvfb xdotool; do command -v "$tool" >/dev/null || fail "$tool is not installed"; done
GAME="$BUILD/game/kestrova"
BARE="$BUILD/tools/bare_loop"
PROBE="$BUILD/tools/perf_probe"
for prog in "$GAME" "$BARE" "$PROBE"; do
  [ -x "$prog" ] || fail "$prog is missing: cmake --build $BUILD"
done

work=$(mktemp -d)
xvfb_pid=""
prog_pid=""
cleanup() {
  if [ -n "$prog_pid" ]; then kill "$prog_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Xvfb picks a free display number itself and writes it once it accepts clients.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for ((i = 0; i < 100; ++i)); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY

# measure NAME TITLE PROGRAM [KEY]: starts PROGRAM with a frame log, waits for
# its window titled TITLE, sends KEY (if any), lets it settle for a second,
# watches it for the window, then ends it with Escape so that it writes the log.
measure() {
  local name=$1 title=$2 prog=$3 key=${4:-}
  KESTROVA_FRAME_LOG="$work/$name.frames" "$prog" >"$work/$name.out" 2>&1 &
  prog_pid=$!
  local pid=$prog_pid
  timeout 10 xdotool search --sync --onlyvisible --name "^$title\$" >/dev/null ||
    fail "$name: no window: $(cat "$work/$name.out")"
  sleep 1
  [ -n "$key" ] && xdotool key "$key"
  sleep 1
  "$PROBE" watch "$SECONDS_TO_RUN" "$pid" "$xvfb_pid" >"$work/$name.watch" ||
    fail "$name ended early: $(cat "$work/$name.out")"
  xdotool key Escape
  local status=0
  wait "$pid" || status=$?
  prog_pid=""
  [ "$status" -eq 0 ] || fail "$name exited with $status: $(cat "$work/$name.out")"
  [ -s "$work/$name.frames" ] || fail "$name wrote no frame log"

  local start end frames game xserver
  start=$(sed -n 's/.*window_start_ns=\([0-9]*\).*/\1/p' "$work/$name.watch")
  end=$(sed -n 's/.*window_end_ns=\([0-9]*\).*/\1/p' "$work/$name.watch")
  frames=$("$PROBE" frames "$work/$name.frames" "$start" "$end")
  game=$(grep "^pid=$pid " "$work/$name.watch" | cut -d' ' -f2-)
  xserver=$(grep "^pid=$xvfb_pid " "$work/$name.watch" | sed 's/.*cpu_percent=\([0-9.]*\).*/\1/')
  printf '%-9s %s %s xvfb_cpu_percent=%s\n' "$name" "$frames" "$game" "$xserver" |
    tee -a "$work/results"
}

echo "perf_run: $SECONDS_TO_RUN s each on a 640x480 Xvfb ($DISPLAY), build $BUILD"
measure kestrova KESTROVA "$GAME" space
measure bare_loop "bare loop" "$BARE"
awk '{ for (i = 2; i <= NF; ++i) { split($i, kv, "="); v[$1, kv[1]] = kv[2] } }
     END { if (v["bare_loop", "cpu_percent"] > 0)
             printf "cpu ratio kestrova / bare_loop = %.2f\n",
                    v["kestrova", "cpu_percent"] / v["bare_loop", "cpu_percent"] }' "$work/results"
