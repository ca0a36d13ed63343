#!/usr/bin/env bash
# The whole program's cost on Wayland, the way tools/perf_run.sh measures it on
# X11: kestrova during a round, then tools/bare_loop, each alone on a headless
# sway of 640x480 with no Xwayland, watched for SECONDS (10): frames that
# returned from PresentFrame, the interval's median and 99th percentile (from
# QUILLON_FRAME_LOG), CPU as a percentage of one core, peak RSS, and the
# compositor's CPU meanwhile. sway refuses root: as root, sway and the
# programs run as nobody (uid 65534). Each line says what OpenGL did in the
# program: gl=drawing (Mesa's llvmpipe threads ran: SDL's renderer drew the
# picture), gl=loaded (SDL's Wayland window loads EGL whatever draws), gl=no.
#
#   tools/wayland_perf.sh [--build-dir DIR] [--screen WxH] [--x11] [SECONDS]
#
# DIR (default ./build) is a Linux build. --screen sizes the compositor's
# output (640x480); --x11 then runs tools/perf_run.sh at the same size, for
# X11's figures from the same run. Needs sway and wtype; builds nothing.
# SDL's own variables reach the programs: SDL_FRAMEBUFFER_ACCELERATION=1
# measures SDL's renderer (OpenGL) in place of our shared memory.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"
SECONDS_TO_RUN=10
SCREEN=640x480
X11=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) BUILD="$(cd "$2" && pwd)"; shift 2 ;;
    --screen) SCREEN=$2; shift 2 ;;
    --x11) X11=1; shift ;;
    -h | --help) sed -n '2,17p' "$0"; exit 0 ;;
    *) SECONDS_TO_RUN=$1; shift ;;
  esac
done

fail() { echo "wayland_perf: $*" >&2; exit 1; }
[[ "$SCREEN" =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]] || fail "--screen wants WIDTHxHEIGHT, not $SCREEN"
for tool in sway wtype; do command -v "$tool" >/dev/null || fail "$tool is not installed"; done
PROBE="$BUILD/tools/perf_probe"
for program in "$PROBE" "$BUILD/game/kestrova" "$BUILD/tools/bare_loop"; do
  [ -f "$program" ] || fail "$program is missing: build it first (cmake --build ...)"
done

work=$(mktemp -d)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

mkdir -m 700 "$work/run" "$work/home"
setpriv=()
if [ "$(id -u)" -eq 0 ]; then
  chown 65534:65534 "$work/run" "$work/home"
  setpriv=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
# The build folder may be closed to nobody.
cp "$BUILD/game/kestrova" "$BUILD/tools/bare_loop" "$work/"
chmod 755 "$work/kestrova" "$work/bare_loop"

# as_user [NAME=VALUE...] COMMAND...: sets `cmd` to COMMAND in a clean
# environment with no DISPLAY (SDL's variables kept), as nobody when we are
# root.
as_user() {
  local vars=() name
  while [[ "$1" == *=* ]]; do
    vars+=("$1")
    shift
  done
  for name in $(compgen -e SDL_); do vars+=("$name=${!name}"); done
  cmd=(env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" "${vars[@]}"
    "${setpriv[@]}" "$@")
}

printf 'xwayland disable\noutput HEADLESS-1 resolution %s\n' "$SCREEN" >"$work/sway.conf"
as_user WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  sway -c "$work/sway.conf"
"${cmd[@]}" >"$work/sway.log" 2>&1 &
sway_pid=$!
pids+=("$sway_pid")
wayland=
for ((i = 0; i < 100; ++i)); do
  wayland=$(find "$work/run" -maxdepth 1 -type s -name 'wayland-[0-9]*' -printf '%f\n' | head -n 1)
  [ -n "$wayland" ] && break
  sleep 0.1
done
[ -n "$wayland" ] || fail "sway did not start: $(cat "$work/sway.log")"

key() {  # key NAME: one key from a virtual keyboard that stays a while
  as_user WAYLAND_DISPLAY="$wayland" wtype -s 300 -k "$1" -s 1500
  "${cmd[@]}"
}

# measure NAME: runs NAME, a round started for kestrova, and prints its line.
measure() {
  local name=$1 pid
  as_user WAYLAND_DISPLAY="$wayland" QUILLON_FRAME_LOG="$work/home/$name.frames" "$work/$name"
  "${cmd[@]}" >"$work/$name.out" 2>&1 &
  pid=$!
  pids+=("$pid")
  sleep 2
  [ "$name" = kestrova ] && key space
  sleep 1
  "$PROBE" watch "$SECONDS_TO_RUN" "$pid" "$sway_pid" >"$work/$name.watch" ||
    fail "$name ended early: $(cat "$work/$name.out")"
  local gl=no
  grep -qE 'lib(EGL|GL|GLX|GLESv2)[.]so' "/proc/$pid/maps" && gl=loaded
  grep -q '^llvmpipe' /proc/"$pid"/task/*/comm && gl=drawing
  key Escape
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "$name exited with $status: $(cat "$work/$name.out")"
  local start end frames usage compositor
  start=$(sed -n 's/.*window_start_ns=\([0-9]*\).*/\1/p' "$work/$name.watch")
  end=$(sed -n 's/.*window_end_ns=\([0-9]*\).*/\1/p' "$work/$name.watch")
  frames=$("$PROBE" frames "$work/home/$name.frames" "$start" "$end")
  usage=$(grep "^pid=$pid " "$work/$name.watch" | cut -d' ' -f2-)
  compositor=$(grep "^pid=$sway_pid " "$work/$name.watch" | sed 's/.*cpu_percent=\([0-9.]*\).*/\1/')
  printf '%-10s %s %s sway_cpu_percent=%s gl=%s\n' "$name" "$frames" "$usage" "$compositor" "$gl"
}

echo "wayland_perf: $SECONDS_TO_RUN s each, on a $SCREEN headless sway ($wayland), no Xwayland"
measure kestrova
measure bare_loop
if [ "$X11" = 1 ]; then
  echo "wayland_perf: X11 at $SCREEN for comparison (tools/perf_run.sh)"
  bash "$ROOT/tools/perf_run.sh" --build-dir "$BUILD" --screen "$SCREEN" "$SECONDS_TO_RUN"
fi
