#!/usr/bin/env bash
# Frame timing of the whole program: kestrova during a round on a 640x480
# virtual display for SECONDS (10), then, on the same display, tools/bare_loop
# (the same backend presenting an unchanging picture, nothing drawn) for as
# long. For both: frames that returned from PresentFrame in the window, the
# frame interval's median and 99th percentile (the backend's own clock, through
# KESTROVA_FRAME_LOG), CPU as a percentage of one core, peak RSS; and the X
# server's CPU meanwhile, as copying the picture to the screen is its work.
#
#   tools/perf_run.sh [--build-dir DIR] [--wine WINDIR] [SECONDS]
#
# DIR (default ./build) is a Linux build; with --wine, the Windows programs of
# the mingw build WINDIR (tools/windows_test.sh makes one) are measured the
# same way under Wine afterwards, in a Wine prefix kept in WINDIR. Needs Xvfb
# and xdotool (and wine); builds nothing: cmake --build DIR first.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"
WINBUILD=""
SECONDS_TO_RUN=10
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) BUILD="$(cd "$2" && pwd)"; shift 2 ;;
    --wine) WINBUILD="$(cd "$2" && pwd)"; shift 2 ;;
    -h | --help) sed -n '2,15p' "$0"; exit 0 ;;
    *) SECONDS_TO_RUN=$1; shift ;;
  esac
done

fail() { echo "perf_run: $*" >&2; exit 1; }
tools=(Xvfb xdotool)
[ -n "$WINBUILD" ] && tools+=(wine wineboot wineserver winepath)
for tool in "${tools[@]}"; do command -v "$tool" >/dev/null || fail "$tool is not installed"; done
PROBE="$BUILD/tools/perf_probe"
programs=("$PROBE" "$BUILD/game/kestrova" "$BUILD/tools/bare_loop")
[ -n "$WINBUILD" ] && programs+=("$WINBUILD/game/kestrova.exe" "$WINBUILD/tools/bare_loop.exe")
for prog in "${programs[@]}"; do
  [ -f "$prog" ] || fail "$prog is missing: build it first (cmake --build ...)"
done

work=$(mktemp -d)
xvfb_pid=""
prog_pid=""
wine_started=0
cleanup() {
  if [ -n "$prog_pid" ]; then kill "$prog_pid" 2>/dev/null || true; fi
  if [ "$wine_started" = 1 ]; then wineserver -k 2>/dev/null || true; fi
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

# measure NAME TITLE KEY CLOCK LOG COMMAND...: starts COMMAND with its frame
# log at LOG (as the program names it; the file is $work/NAME.frames), waits
# for its window titled TITLE, sends KEY (unless empty), lets it settle,
# watches it for the window, then ends it with Escape so that it writes the
# log. CLOCK names the log's clock in perf_probe's output: window or raw.
measure() {
  local name=$1 title=$2 key=$3 clock=$4 log=$5
  shift 5
  KESTROVA_FRAME_LOG="$log" "$@" >"$work/$name.out" 2>&1 &
  prog_pid=$!
  local pid=$prog_pid
  timeout 60 xdotool search --sync --onlyvisible --name "^$title\$" >/dev/null ||
    fail "$name: no window: $(cat "$work/$name.out")"
  sleep 1
  if [ -n "$key" ]; then xdotool key "$key"; fi
  sleep 1
  "$PROBE" watch "$SECONDS_TO_RUN" "$pid" "$xvfb_pid" >"$work/$name.watch" ||
    fail "$name ended early: $(cat "$work/$name.out")"
  xdotool key Escape
  local status=0
  wait "$pid" || status=$?
  prog_pid=""
  [ "$status" -eq 0 ] || fail "$name exited with $status: $(cat "$work/$name.out")"
  [ -s "$work/$name.frames" ] || fail "$name wrote no frame log"

  local start end frames usage xserver
  start=$(sed -n "s/.*${clock}_start_ns=\([0-9]*\).*/\1/p" "$work/$name.watch")
  end=$(sed -n "s/.*${clock}_end_ns=\([0-9]*\).*/\1/p" "$work/$name.watch")
  frames=$("$PROBE" frames "$work/$name.frames" "$start" "$end")
  usage=$(grep "^pid=$pid " "$work/$name.watch" | cut -d' ' -f2-)
  xserver=$(grep "^pid=$xvfb_pid " "$work/$name.watch" | sed 's/.*cpu_percent=\([0-9.]*\).*/\1/')
  printf '%-14s %s %s xvfb_cpu_percent=%s\n' "$name" "$frames" "$usage" "$xserver" |
    tee -a "$work/results"
}

# ratio GAME BARE: the CPU of one over the other, from the results so far.
ratio() {
  awk -v g="$1" -v b="$2" '
    { for (i = 2; i <= NF; ++i) { split($i, kv, "="); v[$1, kv[1]] = kv[2] } }
    END { if (v[b, "cpu_percent"] > 0)
            printf "cpu ratio %s / %s = %.2f\n", g, b, v[g, "cpu_percent"] / v[b, "cpu_percent"] }
  ' "$work/results"
}

echo "perf_run: $SECONDS_TO_RUN s each on a 640x480 Xvfb ($DISPLAY)"
measure kestrova KESTROVA space window "$work/kestrova.frames" "$BUILD/game/kestrova"
measure bare_loop "bare loop" "" window "$work/bare_loop.frames" "$BUILD/tools/bare_loop"
ratio kestrova bare_loop

if [ -n "$WINBUILD" ]; then
  export WINEPREFIX="$WINBUILD/wineprefix" WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  wine_started=1
  timeout 300 wineboot --init >/dev/null 2>&1 || fail "wineboot failed"
  measure kestrova.exe KESTROVA space raw "$(winepath -w "$work/kestrova.exe.frames")" \
    wine "$WINBUILD/game/kestrova.exe"
  measure bare_loop.exe "bare loop" "" raw "$(winepath -w "$work/bare_loop.exe.frames")" \
    wine "$WINBUILD/tools/bare_loop.exe"
  ratio kestrova.exe bare_loop.exe
fi
