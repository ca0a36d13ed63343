#!/usr/bin/env bash
# Cross-builds the Windows kestrova.exe and both test suites with Debian's
# mingw-w64, runs the suites under Wine, then plays the real programs under
# Wine on a virtual X display of their own: the keyboard through the key probe
# (tests/display/wine_keys.sh), the game itself (tests/display/wine_game.sh),
# and the game without any display.
#
#   tools/windows_test.sh [--build-dir DIR]
#
# DIR defaults to build-win in the source tree; GoogleTest (built from
# /usr/src/googletest) is kept inside it, so a second run reuses it. The Wine
# prefix, also there, is made afresh on every run and serves all of it. Frame
# timing under Wine is tools/perf_run.sh --wine. KESTROVA_JOBS sets the build's
# parallelism (default: the cores, at most 8). Needs: cmake, mingw-w64, wine,
# xvfb, xdotool, x11-utils (xmessage), imagemagick, libgtest-dev (for
# /usr/src/googletest).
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
START=$SECONDS

step() { echo "== $* ($((SECONDS - START)) s)"; }
fail() { echo "windows_test: FAIL: $*" >&2; exit 1; }

for tool in cmake ctest x86_64-w64-mingw32-g++-posix wine wineserver wineboot Xvfb xdotool \
            xmessage import convert od awk timeout; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[ -f "$GTEST_SRC/CMakeLists.txt" ] || fail "$GTEST_SRC is missing (libgtest-dev / googletest)"
mkdir -p "$BUILD"

# --- Wine: a private prefix, quiet, no Mono or Gecko installers ---------------
export WINEPREFIX="$BUILD/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# The 64-bit loader itself: the wine wrapper may choose the 32-bit one, which
# runs a 64-bit program as a child process of its own.
WINE=$(command -v wine64 || echo /usr/lib/wine/wine64)
[ -x "$WINE" ] || WINE=wine
export WINE
XVFB_PID=""
WINE_STARTED=0
cleanup() {
  local status=$?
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
step "creating the Wine prefix $WINEPREFIX"
rm -rf "$WINEPREFIX"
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
# Creates the prefix first, so that no test pays for it.
timeout 300 wineboot --init >/dev/null 2>&1 || fail "wineboot"
# With no window manager, Wine follows the X input focus only without the
# WM_TAKE_FOCUS protocol, which needs one.
timeout 60 "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v UseTakeFocus /t REG_SZ /d N /f \
  >/dev/null 2>&1 || fail "the Wine prefix's X11 settings"
step "ctest under Wine"
CTEST_LOG="$BUILD/windows_test-ctest.log"
if ! ctest --test-dir "$BUILD" -j "$JOBS" --timeout 120 --output-on-failure >"$CTEST_LOG" 2>&1; then
  # Now and then a Wine process dies at its start, printing nothing, or hangs
  # after its last test has passed (in about one run of seven on a busy
  # machine). The same suites pass natively, so the failed tests get one more
  # run, alone: a real failure fails again.
  sed -n '/The following tests FAILED/,$p' "$CTEST_LOG"
  echo "windows_test: running the failed tests once more"
  if ! ctest --test-dir "$BUILD" --rerun-failed --timeout 120 --output-on-failure \
    >>"$CTEST_LOG" 2>&1; then
    cat "$CTEST_LOG"
    fail "test suites under Wine (log: $CTEST_LOG)"
  fi
fi
grep -E "tests passed|did not run|Skipped" "$CTEST_LOG" || true

# --- 4. The real programs on a virtual display -----------------------------
step "key probe and kestrova.exe under Wine on Xvfb"
SHOTS="$BUILD/windows_test"
rm -rf "$SHOTS" && mkdir -p "$SHOTS"
exec 3>"$SHOTS/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$SHOTS/xvfb.log" 2>&1 &
XVFB_PID=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$SHOTS/display" ] && break; sleep 0.1; done
[ -s "$SHOTS/display" ] || fail "Xvfb did not start: $(cat "$SHOTS/xvfb.log")"
export DISPLAY=":$(head -n1 "$SHOTS/display")"
echo "display $DISPLAY"
wine_restart
export TASKBAR="$BUILD/tests/display/taskbar.exe"
bash "$ROOT/tests/display/wine_keys.sh" "$BUILD/tests/display/key_probe.exe" ||
  fail "the keyboard under Wine"
bash "$ROOT/tests/display/wine_game.sh" "$EXE" || fail "kestrova.exe under Wine"

# --- 5. No display at all -------------------------------------------------
step "kestrova.exe without a display"
kill "$XVFB_PID" 2>/dev/null || true
wait "$XVFB_PID" 2>/dev/null || true
XVFB_PID=""
unset DISPLAY WAYLAND_DISPLAY
wine_restart
status=0
env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$WINE" "$EXE" >"$SHOTS/nodisplay.out" 2>&1 || status=$?
cat "$SHOTS/nodisplay.out"
[ "$status" = 1 ] || fail "without a display: exit status $status, not 1"
grep -q "cannot open the display" "$SHOTS/nodisplay.out" || fail "without a display: no reason given"

step "all passed"
