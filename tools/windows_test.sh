#!/usr/bin/env bash
# Cross-builds the Windows kestrova.exe and both test suites with Debian's
# mingw-w64, runs the suites under Wine, then plays the real kestrova.exe
# under Wine on a virtual X display of its own.
#
#   tools/windows_test.sh [--build-dir DIR]
#
# DIR defaults to build-win in the source tree; GoogleTest (built from
# /usr/src/googletest) and the Wine prefix are kept inside it, so a second run
# reuses both. Frame timing under Wine is tools/perf_run.sh --wine. Needs: cmake, mingw-w64, wine, xvfb, xdotool,
# imagemagick, libgtest-dev (for /usr/src/googletest).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build-win"
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) BUILD="$(mkdir -p "$2" && cd "$2" && pwd)"; shift 2 ;;
    *) echo "usage: $0 [--build-dir DIR]" >&2; exit 2 ;;
  esac
done

TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
GTEST_SRC=/usr/src/googletest
GTEST_PREFIX="$BUILD/_gtest/install"
# The machine is shared with other builds; KESTROVA_JOBS overrides.
JOBS="${KESTROVA_JOBS:-$(n=$(nproc 2>/dev/null || echo 4); echo $((n < 8 ? n : 8)))}"
SCREEN_W=1280
SCREEN_H=1024
START=$SECONDS

step() { echo "== $* ($((SECONDS - START)) s)"; }
fail() { echo "windows_test: FAIL: $*" >&2; exit 1; }

for tool in cmake ctest x86_64-w64-mingw32-g++-posix wine wineserver wineboot Xvfb xdotool \
            import convert compare od awk timeout; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[ -f "$GTEST_SRC/CMakeLists.txt" ] || fail "$GTEST_SRC is missing (libgtest-dev / googletest)"
mkdir -p "$BUILD"

# --- Wine: a private prefix, quiet, no Mono or Gecko installers ---------------
export WINEPREFIX="$BUILD/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
XVFB_PID=""
GAME_PID=""
WINE_STARTED=0
cleanup() {
  local status=$?
  [ -n "$GAME_PID" ] && kill "$GAME_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  [ "$WINE_STARTED" = 1 ] && wineserver -k 2>/dev/null || true
  [ -n "$XVFB_PID" ] && wait "$XVFB_PID" 2>/dev/null || true
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- 1. GoogleTest for the cross compiler, cached in the build dir ------------
gtest_key="$(grep -ho 'GOOGLETEST_VERSION [0-9.]*' "$GTEST_SRC/CMakeLists.txt" | head -n1) \
$(cksum < "$TOOLCHAIN")"
if [ -f "$GTEST_PREFIX/lib/cmake/GTest/GTestConfig.cmake" ] &&
   [ "$(cat "$BUILD/_gtest/stamp" 2>/dev/null)" = "$gtest_key" ]; then
  step "GoogleTest: cached in $GTEST_PREFIX"
else
  step "GoogleTest: building from $GTEST_SRC"
  rm -rf "$BUILD/_gtest"
  cmake -S "$GTEST_SRC" -B "$BUILD/_gtest/build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$GTEST_PREFIX" >"$BUILD/_gtest.log" 2>&1 ||
    { tail -n 30 "$BUILD/_gtest.log"; fail "GoogleTest configure"; }
  { cmake --build "$BUILD/_gtest/build" -j "$JOBS" && cmake --install "$BUILD/_gtest/build"; } \
    >>"$BUILD/_gtest.log" 2>&1 || { tail -n 30 "$BUILD/_gtest.log"; fail "GoogleTest build"; }
  echo "$gtest_key" >"$BUILD/_gtest/stamp"
fi

# --- 2. The project --------------------------------------------------------
step "configure and build"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
  -DGTest_DIR="$GTEST_PREFIX/lib/cmake/GTest" -DKESTROVA_WERROR=ON -DKESTROVA_TESTS=ON \
  -DKESTROVA_BENCHMARKS=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS"
EXE="$BUILD/game/kestrova.exe"
[ -f "$EXE" ] || fail "no $EXE"
# The size to ship: without the debug information of RelWithDebInfo.
x86_64-w64-mingw32-strip -o "$BUILD/kestrova-stripped.exe" "$EXE"
echo "kestrova.exe: $(stat -c %s "$EXE") bytes, $(stat -c %s "$BUILD/kestrova-stripped.exe") stripped"
imports="$(x86_64-w64-mingw32-objdump -p "$EXE" | awk '/DLL Name/ {print $3}' | sort -f)"
echo "imports: $(echo $imports)"
for dll in $imports; do
  case "${dll,,}" in
    kernel32.dll | user32.dll | gdi32.dll | winmm.dll | msvcrt.dll | advapi32.dll) ;;
    *) fail "kestrova.exe needs $dll, which Windows does not have" ;;
  esac
done

# --- 3. The suites under Wine ---------------------------------------------
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  step "creating the Wine prefix $WINEPREFIX (first run only)"
fi
WINE_STARTED=1
# One wineserver for the wine calls of each phase, kept up between them, which
# keeps them fast. Restarted whenever DISPLAY changes: Wine's desktop process
# lives as long as the server and keeps the display it first found.
wine_restart() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  wineserver -p 60 2>/dev/null || true
}
wine_restart
# Creates the prefix on the first run, so that no test pays for it.
timeout 300 wineboot --init >/dev/null 2>&1 || fail "wineboot"
step "ctest under Wine"
CTEST_LOG="$BUILD/windows_test-ctest.log"
if ! ctest --test-dir "$BUILD" -j "$JOBS" --timeout 120 --output-on-failure >"$CTEST_LOG" 2>&1; then
  cat "$CTEST_LOG"
  fail "test suites under Wine (log: $CTEST_LOG)"
fi
grep -E "tests passed|did not run|Skipped" "$CTEST_LOG" || true

# --- 4. The real program on a virtual display -----------------------------
step "kestrova.exe under Wine on Xvfb"
SHOTS="$BUILD/windows_test"
rm -rf "$SHOTS" && mkdir -p "$SHOTS"
exec 3>"$SHOTS/display"
Xvfb -displayfd 3 -screen 0 "${SCREEN_W}x${SCREEN_H}x24" -nolisten tcp >"$SHOTS/xvfb.log" 2>&1 &
XVFB_PID=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$SHOTS/display" ] && break; sleep 0.1; done
[ -s "$SHOTS/display" ] || fail "Xvfb did not start: $(cat "$SHOTS/xvfb.log")"
export DISPLAY=":$(head -n1 "$SHOTS/display")"
echo "display $DISPLAY"
wine_restart

# The picture lands at the largest 4:3 rectangle: on 1280x1024 that is
# 1280x960 (2x2 screen pixels per surface pixel) with 32-pixel bars above and
# below. S x y: the screen pixel at the centre of surface pixel (x, y).
SCALE=2
OFF_X=0
OFF_Y=32
sx() { echo $((OFF_X + $1 * SCALE + SCALE / 2)); }
sy() { echo $((OFF_Y + $1 * SCALE + SCALE / 2)); }

shoot() {  # name: a screenshot as raw RGB for od
  import -window root "$SHOTS/$1.png"
  convert "$SHOTS/$1.png" -depth 8 "rgb:$SHOTS/$1.rgb"
}
pixel() {  # name x y -> "r g b"
  od -An -tu1 -j $((($3 * SCREEN_W + $2) * 3)) -N3 "$SHOTS/$1.rgb" | awk '{print $1, $2, $3}'
}
expect_pixel() {  # name x y "r g b" what
  local got
  got="$(pixel "$1" "$2" "$3")"
  [ "$got" = "$4" ] || fail "$5: pixel ($2, $3) of $1.png is ($got), not ($4)"
}
count_colour() {  # name w h x y "r g b": how many pixels of that colour in the box
  convert "$SHOTS/$1.png" -crop "$2x$3+$4+$5" +repage -depth 8 rgb:- |
    od -An -v -tu1 -w3 | awk -v c="$6" '{ if ($1 " " $2 " " $3 == c) n++ } END { print n + 0 }'
}
line_positions() {  # name -> "x y" of the brightest yellow column and row
  convert "$SHOTS/$1.png" -crop "$((640 * SCALE))x$((480 * SCALE))+$OFF_X+$OFF_Y" +repage \
    -sample 640x480! -depth 8 rgb:- | od -An -v -tu1 -w3 |
    awk '{ v = ($1 < $2 ? $1 : $2) - $3; if (v < 0) v = 0; i = NR - 1; col[i % 640] += v; row[int(i / 640)] += v }
         END { bx = 0; by = 0
               for (x in col) if (col[x] > col[bx]) bx = x
               for (y in row) if (row[y] > row[by]) by = y
               print bx, by }'
}

timeout 120 wine "$EXE" >"$SHOTS/kestrova.out" 2>&1 &
GAME_PID=$!
for _ in $(seq 300); do
  xdotool search --name '^KESTROVA$' >/dev/null 2>&1 && break
  kill -0 "$GAME_PID" 2>/dev/null || fail "kestrova.exe ended early: $(cat "$SHOTS/kestrova.out")"
  sleep 0.1
done
xdotool search --name '^KESTROVA$' >/dev/null 2>&1 || fail "no window named KESTROVA"
sleep 1.5

shoot title
YELLOW="255 255 0"
WHITE="255 255 255"
BLACK="0 0 0"
# The cross: two pixels wide, rows 239-240 and columns 319-320.
for x in 10 100 500 630; do
  expect_pixel title "$(sx $x)" "$(sy 239)" "$YELLOW" "horizontal line of the cross"
  expect_pixel title "$(sx $x)" "$(sy 240)" "$YELLOW" "horizontal line of the cross"
  expect_pixel title "$(sx $x)" "$(sy 242)" "$BLACK" "below the cross"
done
for y in 100 300 470; do
  expect_pixel title "$(sx 319)" "$(sy $y)" "$YELLOW" "vertical line of the cross"
  expect_pixel title "$(sx 320)" "$(sy $y)" "$YELLOW" "vertical line of the cross"
  expect_pixel title "$(sx 322)" "$(sy $y)" "$BLACK" "beside the cross"
done
expect_pixel title "$(sx 320)" "$(sy 240)" "$YELLOW" "centre of the cross"
# The bars stay black.
[ "$(count_colour title "$SCREEN_W" "$OFF_Y" 0 0 "$BLACK")" = $((SCREEN_W * OFF_Y)) ] ||
  fail "the bar above the picture is not black"
[ "$(count_colour title "$SCREEN_W" "$OFF_Y" 0 $((SCREEN_H - OFF_Y)) "$BLACK")" = \
  $((SCREEN_W * OFF_Y)) ] || fail "the bar below the picture is not black"
# White title text: "Kestrova" at 2x from (5, 5), the help lines below it,
# "Press SPACE to play..." at (460, 460); nothing white elsewhere.
title_white="$(count_colour title $((140 * SCALE)) $((20 * SCALE)) "$(sx 0)" "$(sy 5)" "$WHITE")"
help_white="$(count_colour title $((240 * SCALE)) $((30 * SCALE)) "$(sx 0)" "$(sy 30)" "$WHITE")"
press_white="$(count_colour title $((180 * SCALE)) $((16 * SCALE)) "$(sx 460)" "$(sy 460)" "$WHITE")"
other_white="$(count_colour title $((300 * SCALE)) $((200 * SCALE)) "$(sx 330)" "$(sy 250)" "$WHITE")"
echo "white title pixels: $title_white, help $help_white, press $press_white, elsewhere $other_white"
[ "$title_white" -ge 400 ] || fail "no white title text"
[ "$help_white" -ge 400 ] || fail "no white help text"
[ "$press_white" -ge 200 ] || fail "no white 'Press SPACE' text"
[ "$other_white" = 0 ] || fail "white pixels where there is no text"

xdotool key space
sleep 0.7
shoot round1
sleep 0.4
shoot round2
read -r x1 y1 <<<"$(line_positions round1)"
read -r x2 y2 <<<"$(line_positions round2)"
echo "lines at ($x1, $y1), then ($x2, $y2)"
[ "$(compare -metric AE "$SHOTS/title.png" "$SHOTS/round1.png" null: 2>&1 || true)" != 0 ] ||
  fail "Space did not start a round"
[ "$x1" != "$x2" ] || [ "$y1" != "$y2" ] || fail "the lines did not move"

xdotool key Escape
status=0
wait "$GAME_PID" || status=$?
GAME_PID=""
[ "$status" = 0 ] || fail "Escape: exit status $status, not 0: $(cat "$SHOTS/kestrova.out")"
echo "Escape: exit status 0"

# --- 5. No display at all -------------------------------------------------
step "kestrova.exe without a display"
kill "$XVFB_PID" 2>/dev/null || true
wait "$XVFB_PID" 2>/dev/null || true
XVFB_PID=""
unset DISPLAY WAYLAND_DISPLAY
wine_restart
status=0
env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 wine "$EXE" >"$SHOTS/nodisplay.out" 2>&1 || status=$?
cat "$SHOTS/nodisplay.out"
[ "$status" = 1 ] || fail "without a display: exit status $status, not 1"
grep -q "cannot open the display" "$SHOTS/nodisplay.out" || fail "without a display: no reason given"

step "all passed"
