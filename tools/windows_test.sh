#!/usr/bin/env bash
# Cross-builds the Windows kestrova.exe and both test suites with Debian's
# mingw-w64, runs the suites under Wine, then plays the real programs under
# Wine on a virtual X display of their own: the keyboard through the key probe
# (tests/display/wine_keys.sh), the game itself (tests/display/wine_game.sh),
# the bare loop's pace on Wine's made-up vblanks (tests/display/wine_pace.sh),
# what a round costs in CPU (tests/display/wine_cpu.sh), the example program
# built against the installed framework (tools/example_test.sh --windows), and
# the game without any display.
#
#   tools/windows_test.sh [--build-dir DIR] [--only STEPS] [--skip STEPS]
#
# STEPS is a comma-separated list of: suites keys game pace cpu example nodisplay (all of
# them by default; the build comes first whatever is chosen). cpu depends on
# time: run it alone on a quiet machine (--only cpu), the rest with --skip cpu.
# Every step runs even when one before it failed; the last lines are the
# tests that failed under Wine once and were run again ("windows_test: rerun
# under Wine: NAME, ..." or "windows_test: no reruns") and the tally of the
# whole stage, every suite test and every step after the suites counted once:
# "tally: P passed, F failed, S skipped". Exit status 0 only when nothing failed.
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
ALL_STEPS="suites keys game pace cpu example nodisplay"
declare -A run_step=()
for name in $ALL_STEPS; do run_step[$name]=1; done
usage() { echo "usage: $0 [--build-dir DIR] [--only STEPS] [--skip STEPS]; steps: ${ALL_STEPS// /,}" >&2; exit 2; }
# choose on|off STEPS: the steps listed run (on) or not (off).
choose() {
  local name
  for name in ${2//,/ }; do
    [ -n "${run_step[$name]+set}" ] || usage
    run_step[$name]=$1
  done
}
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) [ $# -ge 2 ] || usage; BUILD="$(mkdir -p "$2" && cd "$2" && pwd)"; shift 2 ;;
    --only)
      [ $# -ge 2 ] || usage
      for name in $ALL_STEPS; do run_step[$name]=0; done
      choose 1 "$2"; shift 2 ;;
    --skip) [ $# -ge 2 ] || usage; choose 0 "$2"; shift 2 ;;
    *) usage ;;
  esac
done
# shellcheck source=tools/stage_tally.sh
. "$ROOT/tools/stage_tally.sh"

TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
GTEST_SRC=/usr/src/googletest
GTEST_PREFIX="$BUILD/_gtest/install"
# The machine is shared with other builds; KESTROVA_JOBS overrides.
JOBS="${KESTROVA_JOBS:-$(n=$(nproc 2>/dev/null || echo 4); echo $((n < 8 ? n : 8)))}"
START=$SECONDS

# Each step's time, for the summary.
step_name=""
step_start=$SECONDS
step_times=()
step() {
  [ -z "$step_name" ] || step_times+=("$step_name $((SECONDS - step_start)) s")
  step_name=$1
  step_start=$SECONDS
  shift
  echo "== $* ($((SECONDS - START)) s)"
}
# Before the checks: nothing can be checked, the stage ends as one failure.
fail() {
  check_failed "windows_test" "$*"
  exit 1
}
# check NAME COMMAND [ARG...]: one check of the tally, by the command's status.
check() {
  local name=$1 status=0
  shift
  "$@" || status=$?
  if [ "$status" = 0 ]; then check_passed "$name"; else check_failed "$name" "exit status $status"; fi
}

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
stop_xvfb() {
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  fi
}
cleanup() {
  local status=$?
  stop_xvfb
  if [ "$WINE_STARTED" = 1 ]; then wineserver -k 2>/dev/null || true; fi
  [ -z "$step_name" ] || step_times+=("$step_name $((SECONDS - step_start)) s")
  echo "windows_test: step times: $(join_names "${step_times[@]}") (all: $((SECONDS - START)) s)"
  print_summary windows_test "under Wine"
  [ "$status" = 0 ] && [ "$tally_failed" != 0 ] && status=1
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

for tool in cmake ctest x86_64-w64-mingw32-g++-posix wine wineserver wineboot Xvfb xdotool \
            xmessage import convert od awk timeout; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[ -f "$GTEST_SRC/CMakeLists.txt" ] || fail "$GTEST_SRC is missing (libgtest-dev / googletest)"
mkdir -p "$BUILD"

# --- 1. GoogleTest for the cross compiler, cached in the build dir ------------
gtest_key="$(grep -ho 'GOOGLETEST_VERSION [0-9.]*' "$GTEST_SRC/CMakeLists.txt" | head -n1) \
$(cksum < "$TOOLCHAIN")"
if [ -f "$GTEST_PREFIX/lib/cmake/GTest/GTestConfig.cmake" ] &&
   [ "$(cat "$BUILD/_gtest/stamp" 2>/dev/null)" = "$gtest_key" ]; then
  step gtest "GoogleTest: cached in $GTEST_PREFIX"
else
  step gtest "GoogleTest: building from $GTEST_SRC"
  rm -rf "$BUILD/_gtest"
  cmake -S "$GTEST_SRC" -B "$BUILD/_gtest/build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$GTEST_PREFIX" >"$BUILD/_gtest.log" 2>&1 ||
    { tail -n 30 "$BUILD/_gtest.log"; fail "GoogleTest configure"; }
  { cmake --build "$BUILD/_gtest/build" -j "$JOBS" && cmake --install "$BUILD/_gtest/build"; } \
    >>"$BUILD/_gtest.log" 2>&1 || { tail -n 30 "$BUILD/_gtest.log"; fail "GoogleTest build"; }
  echo "$gtest_key" >"$BUILD/_gtest/stamp"
fi

# --- 2. The project --------------------------------------------------------
step build "configure and build"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
  -DGTest_DIR="$GTEST_PREFIX/lib/cmake/GTest" -DKESTROVA_WERROR=ON -DKESTROVA_TESTS=ON \
  -DKESTROVA_BENCHMARKS=OFF >/dev/null || fail "the configure"
cmake --build "$BUILD" -j "$JOBS" || fail "the build"
EXE="$BUILD/game/kestrova.exe"
[ -f "$EXE" ] || fail "no $EXE"
# The size to ship: without the debug information of RelWithDebInfo.
x86_64-w64-mingw32-strip -o "$BUILD/kestrova-stripped.exe" "$EXE"
echo "kestrova.exe: $(stat -c %s "$EXE") bytes, $(stat -c %s "$BUILD/kestrova-stripped.exe") stripped"
imports="$(x86_64-w64-mingw32-objdump -p "$EXE" | awk '/DLL Name/ {print $3}' | sort -f)"
echo "imports: ${imports//$'\n'/ }"
for dll in $imports; do
  case "${dll,,}" in
    kernel32.dll | user32.dll | gdi32.dll | winmm.dll | msvcrt.dll | advapi32.dll) ;;
    *) fail "kestrova.exe needs $dll, which Windows does not have" ;;
  esac
done

# --- 3. The suites under Wine ---------------------------------------------
step prefix "creating the Wine prefix $WINEPREFIX"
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
if [ "${run_step[suites]}" = 1 ]; then
  step suites "ctest under Wine"
  # Now and then a Wine process dies at its start, printing nothing, or hangs
  # after its last test has passed (in about one run of seven on a busy
  # machine). The same suites pass natively, so a failed test gets one more
  # run, alone: a real failure fails again. Every rerun is named.
  before=("$tally_passed" "$tally_failed" "$tally_skipped" "${#tally_reruns[@]}")
  ctest_with_rerun "$BUILD/windows_test-ctest.log" --test-dir "$BUILD" -j "$JOBS" --timeout 120 \
    --output-on-failure || true
  echo "windows_test: suites under Wine: $((tally_passed - before[0])) passed," \
    "$((tally_failed - before[1])) failed, $((tally_skipped - before[2])) skipped," \
    "$((${#tally_reruns[@]} - before[3])) rerun (log: $BUILD/windows_test-ctest.log)"
fi

# --- 4. The real programs on a virtual display -----------------------------
SHOTS="$BUILD/windows_test"
rm -rf "$SHOTS" && mkdir -p "$SHOTS"
if [ "${run_step[keys]}${run_step[game]}${run_step[pace]}${run_step[cpu]}" != 0000 ]; then
  step xvfb "a 1280x1024 Xvfb for the programs"
  exec 3>"$SHOTS/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$SHOTS/xvfb.log" 2>&1 &
  XVFB_PID=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s "$SHOTS/display" ] && break; sleep 0.1; done
  [ -s "$SHOTS/display" ] || fail "Xvfb did not start: $(cat "$SHOTS/xvfb.log")"
  DISPLAY=":$(head -n1 "$SHOTS/display")"
  export DISPLAY
  echo "display $DISPLAY"
  wine_restart
  export TASKBAR="$BUILD/tests/display/taskbar.exe"
fi
if [ "${run_step[keys]}" = 1 ]; then
  step keys "the key probe under Wine"
  check "key test" bash "$ROOT/tests/display/wine_keys.sh" "$BUILD/tests/display/key_probe.exe"
fi
if [ "${run_step[game]}" = 1 ]; then
  step game "kestrova.exe under Wine"
  check "game test" bash "$ROOT/tests/display/wine_game.sh" "$EXE"
fi
if [ "${run_step[pace]}" = 1 ]; then
  step pace "the bare loop's pace under Wine"
  check "pace test" bash "$ROOT/tests/display/wine_pace.sh" "$BUILD/tools/bare_loop.exe"
fi
if [ "${run_step[cpu]}" = 1 ]; then
  step cpu "the CPU a round of kestrova.exe costs under Wine"
  check "CPU test" bash "$ROOT/tests/display/wine_cpu.sh" "$EXE"
fi

# --- 5. The example, as a user builds it against the installed framework ----
# It has a Wine prefix and an Xvfb of its own.
if [ "${run_step[example]}" = 1 ]; then
  step example "the example built against the installed framework, under Wine"
  check "example test" env KESTROVA_JOBS="$JOBS" bash "$ROOT/tools/example_test.sh" --windows
fi

# --- 6. No display at all -------------------------------------------------
no_display() {
  local status=0
  env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$WINE" "$EXE" >"$SHOTS/nodisplay.out" 2>&1 || status=$?
  cat "$SHOTS/nodisplay.out"
  [ "$status" = 1 ] || { echo "without a display: exit status $status, not 1" >&2; return 1; }
  grep -q "cannot open the display" "$SHOTS/nodisplay.out" ||
    { echo "without a display: no reason given" >&2; return 1; }
}
if [ "${run_step[nodisplay]}" = 1 ]; then
  step nodisplay "kestrova.exe without a display"
  stop_xvfb
  unset DISPLAY WAYLAND_DISPLAY
  wine_restart
  check "no-display test" no_display
fi
