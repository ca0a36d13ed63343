#!/usr/bin/env bash
# Frame timing of the whole program: kestrova during a round, and beside it,
# at the same time on a display of its own, tools/bare_loop (the same backend
# presenting an unchanging picture, nothing drawn), each on an Xvfb of its
# own (640x480 unless --screen says otherwise: the backend fills the screen,
# so a larger one measures the scaling), watched together for SECONDS (10) so
# that both see the same machine. (Under Wine one after the other: programs
# sharing a wineserver share one keyboard focus, so side by side one of them
# would always be in the background.) For both: frames that returned from
# PresentFrame in the window, the frame interval's median and 99th percentile
# (the backend's own clock, through QUILLON_FRAME_LOG), CPU as a percentage of
# one core, peak RSS; and their X server's CPU meanwhile, as copying the
# picture to the screen is its work.
#
#   tools/perf_run.sh [--build-dir DIR] [--screen WxH] [--wine WINDIR] [SECONDS]
#
# DIR (default ./build) is a Linux build; with --wine, the Windows programs of
# the mingw build WINDIR (tools/windows_test.sh makes one) are measured the
# same way under Wine afterwards, in a Wine prefix kept in WINDIR. Needs Xvfb
# and xdotool (and wine); builds nothing: cmake --build DIR first. The load
# average before and after is printed too: figures from a busy machine differ.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"
WINBUILD=""
SECONDS_TO_RUN=10
SCREEN=640x480
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) BUILD="$(cd "$2" && pwd)"; shift 2 ;;
    --wine) WINBUILD="$(cd "$2" && pwd)"; shift 2 ;;
    --screen) SCREEN=$2; shift 2 ;;
    -h | --help) sed -n '2,21p' "$0"; exit 0 ;;
    *) SECONDS_TO_RUN=$1; shift ;;
  esac
done

fail() { echo "perf_run: $*" >&2; exit 1; }
[[ "$SCREEN" =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]] || fail "--screen wants WIDTHxHEIGHT, not $SCREEN"
tools=(Xvfb xdotool)
[ -n "$WINBUILD" ] && tools+=(wine wineboot wineserver winepath)
for tool in "${tools[@]}"; do command -v "$tool" >/dev/null || fail "$tool is not installed"; done
PROBE="$BUILD/tools/perf_probe"
programs=("$PROBE" "$BUILD/game/kestrova" "$BUILD/tools/bare_loop")
[ -n "$WINBUILD" ] && programs+=("$WINBUILD/game/kestrova.exe" "$WINBUILD/tools/bare_loop.exe")
for program in "${programs[@]}"; do
  [ -f "$program" ] || fail "$program is missing: build it first (cmake --build ...)"
done

work=$(mktemp -d)
pids=()  # every process started here, ended on the way out
wine_started=0
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ "$wine_started" = 1 ]; then wineserver -k 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

declare -A display xvfb prog

# start_xvfb NAME: a display for NAME. Xvfb picks a free display number itself
# and writes it once it accepts clients.
start_xvfb() {
  local name=$1
  Xvfb -displayfd 3 -screen 0 "${SCREEN}x24" -nolisten tcp 3>"$work/$name.display" \
    2>"$work/$name.xvfb.log" &
  xvfb[$name]=$!
  pids+=($!)
  for ((i = 0; i < 100; ++i)); do
    [ -s "$work/$name.display" ] && break
    sleep 0.1
  done
  [ -s "$work/$name.display" ] || fail "Xvfb did not start: $(cat "$work/$name.xvfb.log")"
  display[$name]=":$(head -n 1 "$work/$name.display")"
}

# launch NAME TITLE LOG COMMAND...: starts COMMAND on NAME's display with its
# frame log at LOG (as the program names it; the file is $work/NAME.frames)
# and waits for its window titled TITLE.
launch() {
  local name=$1 title=$2 log=$3
  shift 3
  DISPLAY=${display[$name]} QUILLON_FRAME_LOG="$log" "$@" >"$work/$name.out" 2>&1 &
  prog[$name]=$!
  pids+=($!)
  DISPLAY=${display[$name]} timeout 60 xdotool search --sync --onlyvisible --name "^$title\$" \
    >/dev/null || fail "$name: no window: $(cat "$work/$name.out")"
}

# watch OUT NAME...: the probe over the named programs and their X servers.
watch() {
  local out=$1 args=() name
  shift
  for name in "$@"; do args+=("${prog[$name]}" "${xvfb[$name]}"); done
  "$PROBE" watch "$SECONDS_TO_RUN" "${args[@]}" >"$out" ||
    fail "a program ended early: $(cat "$work"/*.out)"
}

# finish NAME CLOCK WATCH: ends NAME with Escape, so that it writes its log,
# and prints its line from the probe's output WATCH. CLOCK names the log's
# clock there: window (CLOCK_MONOTONIC) or raw (CLOCK_MONOTONIC_RAW, Wine's).
finish() {
  local name=$1 clock=$2 watch=$3 pid=${prog[$1]}
  DISPLAY=${display[$name]} xdotool key Escape
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "$name exited with $status: $(cat "$work/$name.out")"
  [ -s "$work/$name.frames" ] || fail "$name wrote no frame log"
  local start end frames usage xserver
  start=$(sed -n "s/.*${clock}_start_ns=\([0-9]*\).*/\1/p" "$watch")
  end=$(sed -n "s/.*${clock}_end_ns=\([0-9]*\).*/\1/p" "$watch")
  frames=$("$PROBE" frames "$work/$name.frames" "$start" "$end")
  usage=$(grep "^pid=$pid " "$watch" | cut -d' ' -f2-)
  xserver=$(grep "^pid=${xvfb[$name]} " "$watch" | sed 's/.*cpu_percent=\([0-9.]*\).*/\1/')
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

echo "perf_run: $SECONDS_TO_RUN s, each program on a $SCREEN Xvfb of its own"
echo "perf_run: load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
start_xvfb kestrova
start_xvfb bare_loop
launch kestrova KESTROVA "$work/kestrova.frames" "$BUILD/game/kestrova"
launch bare_loop "bare loop" "$work/bare_loop.frames" "$BUILD/tools/bare_loop"
sleep 1
DISPLAY=${display[kestrova]} xdotool key space
sleep 1
watch "$work/native.watch" kestrova bare_loop
finish kestrova window "$work/native.watch"
finish bare_loop window "$work/native.watch"
ratio kestrova bare_loop
echo "perf_run: load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

if [ -n "$WINBUILD" ]; then
  export WINEPREFIX="$WINBUILD/wineprefix" WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  wine_started=1
  # The 64-bit loader itself: the "wine" wrapper may pick the 32-bit one,
  # which runs a 64-bit program as a child of its own, and the pid watched
  # would be that idle parent's.
  WINE64=$(command -v wine64 || echo /usr/lib/wine/wine64)
  [ -x "$WINE64" ] || WINE64=wine
  # A wineserver of its own for each program, whose desktop is on its display.
  name=kestrova.exe
  start_xvfb "$name"
  wineserver -k 2>/dev/null || true
  DISPLAY=${display[$name]} timeout 300 wineboot --init >/dev/null 2>&1 || fail "wineboot failed"
  launch "$name" KESTROVA "$(winepath -w "$work/$name.frames")" "$WINE64" "$WINBUILD/game/$name"
  sleep 1
  DISPLAY=${display[$name]} xdotool key space
  sleep 1
  watch "$work/$name.watch" "$name"
  finish "$name" raw "$work/$name.watch"

  name=bare_loop.exe
  start_xvfb "$name"
  wineserver -k 2>/dev/null || true
  DISPLAY=${display[$name]} timeout 300 wineboot --init >/dev/null 2>&1 || fail "wineboot failed"
  launch "$name" "bare loop" "$(winepath -w "$work/$name.frames")" "$WINE64" "$WINBUILD/tools/$name"
  sleep 2
  watch "$work/$name.watch" "$name"
  finish "$name" raw "$work/$name.watch"
  ratio kestrova.exe bare_loop.exe
fi
