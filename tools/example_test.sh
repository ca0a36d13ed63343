#!/usr/bin/env bash
# What a new user of the framework does, from this tree: a build of the
# framework alone (-DKESTROVA_GAME=OFF), installed into a prefix; the example
# examples/toy configured as a project of its own against that prefix and
# built; its headless check run; then the sketch pad itself on a 640x480 Xvfb
# of this script's own, driven with xdotool: Tab and the arrow keys draw a red
# trail, F1 lays the help panel over it, Escape ends it with status 0.
#
#   tools/example_test.sh [--windows]
#
# --windows does the same with the mingw-w64 toolchain: the .exe files run
# under Wine, in a Wine prefix of this script's own. Everything is built in a
# temporary folder and removed at the end, with every process started here.
# KESTROVA_JOBS sets the build's parallelism (default 6).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
windows=0
case "${1:-}" in
  "") ;;
  --windows) windows=1 ;;
  *) echo "usage: $0 [--windows]" >&2; exit 2 ;;
esac
[ $# -le 1 ] || { echo "usage: $0 [--windows]" >&2; exit 2; }
JOBS=${KESTROVA_JOBS:-6}
# Nothing of this runs on the display of whoever started it.
unset DISPLAY WAYLAND_DISPLAY
TITLE="QUILLON SKETCH PAD"

# $work, fail, wait_for, gone, start_xvfb, and a cleanup that ends $app_pid
# and Xvfb and removes $work.
# shellcheck source=tests/display/xvfb_common.sh
. "$ROOT/tests/display/xvfb_common.sh"
wine_started=0
example_cleanup() {
  # The wineserver first: it would keep Wine's processes up after Xvfb.
  if [ "$wine_started" = 1 ]; then
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
  fi
  cleanup
}
trap example_cleanup EXIT

for tool in cmake Xvfb xdotool import od; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
toolchain=()
run=()
exe=
if [ "$windows" = 1 ]; then
  for tool in x86_64-w64-mingw32-g++-posix wine wineserver wineboot; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
  done
  toolchain=(-DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake")
  export WINEPREFIX="$work/wineprefix" WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # The 64-bit loader itself: the wrapper may start a 64-bit program from the
  # 32-bit one, as a process of its own that $app_pid would not be.
  WINE=$(command -v wine64 || echo /usr/lib/wine/wine64)
  [ -x "$WINE" ] || WINE=wine
  run=("$WINE")
  exe=.exe
fi

# build NAME COMMAND...: one build step, its output kept in $work/NAME.log and
# shown when it fails.
build() {
  local name=$1
  shift
  echo "== $name: $1 $2"
  "$@" >>"$work/$name.log" 2>&1 || { tail -n 30 "$work/$name.log" >&2; fail "$name: $*"; }
}

# 1. The framework alone, installed as a user installs it.
prefix="$work/prefix"
build framework cmake -S "$ROOT" -B "$work/framework" -DKESTROVA_GAME=OFF "${toolchain[@]}"
build framework cmake --build "$work/framework" -j "$JOBS"
build framework cmake --install "$work/framework" --prefix "$prefix"

# 2. The example as a project of its own. The cross toolchain looks for
# packages only under the mingw-w64 root, so there the package's folder is
# named itself; natively the prefix is enough.
if [ "$windows" = 1 ]; then
  where=(-DQuillon_DIR="$prefix/lib/cmake/Quillon")
else
  where=(-DCMAKE_PREFIX_PATH="$prefix")
fi
build toy cmake -S "$ROOT/examples/toy" -B "$work/toy" "${where[@]}" "${toolchain[@]}"
build toy cmake --build "$work/toy" -j "$JOBS"
toy="$work/toy/toy$exe"
[ -f "$toy" ] || fail "the build made no $toy"

if [ "$windows" = 1 ]; then
  echo "== a Wine prefix of our own"
  wine_started=1
  timeout 300 wineboot --init >/dev/null 2>&1 || fail "wineboot"
  # Without a window manager Wine follows the X input focus only so.
  timeout 60 "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v UseTakeFocus /t REG_SZ /d N /f \
    >/dev/null 2>&1 || fail "the Wine prefix's X11 settings"
fi

# 3. The headless check: its one line says what it found.
echo "== toy_check"
timeout 120 "${run[@]}" "$work/toy/toy_check$exe" >"$work/out" 2>"$work/err" ||
  fail "toy_check: $(tr -d '\r' <"$work/out")"
tr -d '\r' <"$work/out"

# The same check built without CMake, from the package's pkg-config file.
if [ "$windows" = 0 ]; then
  echo "== toy_check through pkg-config"
  # shellcheck disable=SC2046 # the flags are words
  c++ -o "$work/toy_check_pc" "$ROOT/examples/toy/toy_check.cpp" "$ROOT/examples/toy/sketch.cpp" \
    $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs quillon-headless) \
    >"$work/pc.log" 2>&1 || { tail -n 20 "$work/pc.log"; fail "toy_check does not build from quillon-headless.pc"; }
  timeout 120 "$work/toy_check_pc" >"$work/out" 2>&1 || fail "toy_check (pkg-config): $(cat "$work/out")"
fi

# 4. The pad on a display. The screen is the picture's size: the picture lies
# 1:1 at (0, 0).
echo "== the sketch pad on Xvfb"
start_xvfb 640x480
if [ "$windows" = 1 ]; then
  # Wine's desktop process keeps the display it first found.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
fi
: >"$work/out"
: >"$work/err"
DISPLAY=$display "${run[@]}" "$toy" >"$work/out" 2>"$work/err" &
app_pid=$!

# shoot NAME: the screen as raw 8-bit RGB, 640 x 480 x 3 bytes.
shoot() {
  DISPLAY=$display import -window root -depth 8 "rgb:$work/$1.rgb" 2>>"$work/err" &&
    [ "$(stat -c %s "$work/$1.rgb")" -eq $((640 * 480 * 3)) ]
}
# pixel NAME X Y: the colour of a pixel of shot NAME as "r g b".
pixel() { od -An -tu1 -j $((($3 * 640 + $2) * 3)) -N 3 "$work/$1.rgb" | xargs; }
# shows NAME X Y COLOUR: a fresh shot NAME has that colour at (X, Y).
shows() { shoot "$1" && [ "$(pixel "$1" "$2" "$3")" = "$4" ]; }
# The window has the X input focus, which no window manager gives here.
focused() {
  DISPLAY=$display xdotool windowfocus "$window" 2>/dev/null || true
  [ "$(DISPLAY=$display xdotool getwindowfocus 2>/dev/null)" = "$window" ]
}
found_window() {
  window=$(DISPLAY=$display xdotool search --onlyvisible --name "^$TITLE\$" 2>/dev/null | head -n 1)
  [ -n "$window" ]
}

window=
wait_for 300 found_window || fail "no window named $TITLE"
wait_for 50 focused || fail "the pad does not take the X focus"
# A fresh page: the white pen at the centre, nothing where the trail will be.
wait_for 100 shows start 320 240 "255 255 255" ||
  fail "no pen at the centre (last: $(pixel start 320 240))"
[ "$(pixel start 360 240)" = "0 0 0" ] || fail "the fresh page is not black at (360, 240)"

# Tab: red ink; ten steps right: a trail from (320, 240) to (400, 240).
DISPLAY=$display xdotool key --delay 30 Tab Right Right Right Right Right Right Right Right Right Right
wait_for 50 shows trail 360 240 "255 64 64" ||
  fail "no red trail after Tab and Right (at (360, 240): $(pixel trail 360 240))"
cmp -s "$work/start.rgb" "$work/trail.rgb" && fail "the picture did not change"
[ "$(pixel trail 300 240)" = "0 0 0" ] || fail "a trail behind the pen's start"

# F1: the help panel, dark blue at 0.75 over the page, the trail showing through.
DISPLAY=$display xdotool key F1
wait_for 50 shows help 90 390 "0 0 47" ||
  fail "no help panel after F1 (at (90, 390): $(pixel help 90 390))"
[ "$(pixel help 340 240)" = "64 16 64" ] ||
  fail "the trail does not show through the panel (at (340, 240): $(pixel help 340 240))"

# Escape ends it with status 0 (a program under Wine takes longer).
escape_ends 100 "the sketch pad"
echo "example_test: passed ($([ "$windows" = 1 ] && echo "Windows build under Wine" || echo native))"
