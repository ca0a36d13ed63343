#!/usr/bin/env bash
# The stages of ./dev.sh test, and one tally over all of them.
#
#   tools/test_stages.sh [STAGE...]       every stage when none is named
#   tools/test_stages.sh --packages [STAGE...]   the Debian packages they need
#                                         beyond dev.sh's build packages, one a line
#
# With 8 cores or more the stages run side by side, each in a process group of
# its own with its output in build-logs/STAGE.log; with fewer they run one
# after another and print as they go. Tests labelled "timing" (frame pace, CPU
# use) are held back from the crowd and run afterwards, one stage at a time.
# Each stage prints its own summary; the last line is the tally of them all:
# "total: N passed, N failed, N skipped". Exit status 0 only when every stage
# passed. --packages lists what each stage needs; dev.sh installs it.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
STAGES=(native sanitizers tsan fuzz windows packages web)
X_TEST_PACKAGES="xvfb xdotool imagemagick x11-utils"
# The display servers, window managers and compositors of the display tests.
DISPLAY_TEST_PACKAGES="$X_TEST_PACKAGES sway grim wtype weston xwayland libgl1-mesa-dri xserver-xorg-core"
DISPLAY_TEST_PACKAGES+=" xserver-xorg-video-dummy x11-xserver-utils openbox xfwm4 mutter dbus-x11"
declare -A PACKAGES=(
  [native]="$DISPLAY_TEST_PACKAGES shellcheck"
  [sanitizers]="$DISPLAY_TEST_PACKAGES"
  [tsan]="$X_TEST_PACKAGES weston xwayland xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils openbox"
  [fuzz]="clang libclang-rt-dev"
  [windows]="mingw-w64 wine wine64 $X_TEST_PACKAGES"
  # dpkg-dev computes the .deb's dependencies; wine32 runs the 32-bit installer;
  # patchelf sets the RUNPATH of the Linux tarball's bundled libraries,
  # debootstrap makes the Debian roots it is tested in; sway, grim and wtype
  # play it on Wayland.
  [packages]="mingw-w64 nsis dpkg-dev patchelf debootstrap sway grim wtype libgl1-mesa-dri lintian appstream desktop-file-utils man-db icoutils wine wine64 wine32:i386 $X_TEST_PACKAGES"
  # chromium-sandbox: the browser's sandbox for a user other than root where
  # the kernel gives it no user namespaces (a chroot, a container).
  [web]="chromium chromium-sandbox chromium-driver python3-selenium emscripten binaryen"
)
LOGS="$ROOT/build-logs"
JOBS=$(nproc 2>/dev/null || echo 2)

# --- What each stage runs: main_NAME, and timing_NAME for its timing tests ---
main_native() {
  cmake -S . -B build -DKESTROVA_WERROR=ON -DKESTROVA_REQUIRE_DISPLAY_TESTS=ON \
    -DKESTROVA_TESTS=ON -DKESTROVA_BENCHMARKS=ON
  cmake --build build -j "$JOBS"
  ctest --test-dir build --output-on-failure -j "$JOBS" -LE timing
}
timing_native() { ctest --test-dir build --output-on-failure -L timing; }

main_sanitizers() { bash tools/sanitize_test.sh --output-on-failure -LE timing; }
timing_sanitizers() { ctest --preset asan -L timing; }

main_tsan() { bash tools/tsan_test.sh; }

main_fuzz() { bash tools/fuzz.sh 60; }

main_windows() { bash tools/windows_test.sh --skip cpu; }
timing_windows() { bash tools/windows_test.sh --only cpu; }

# The packages as built and installed here, then the Linux tarball on fresh
# Debian roots (from the same build).
main_packages() {
  local status=0
  bash tools/package_test.sh || status=1
  bash tools/portable_test.sh --no-build || status=1
  return "$status"
}

# Its own native build for the reference-frame tool, so that it never builds
# in build/ while the native stage does.
main_web() { bash tools/web_test.sh --native-build build-web-tool -- -LE timing; }
timing_web() { ctest --test-dir build-web --output-on-failure -L timing; }

# --- Counting ------------------------------------------------------------
# Prints "PASSED FAILED SKIPPED" for a stage's logs: CTest's summaries, and
# the "tally: N passed, N failed[, N skipped]" lines of stages that check
# things outside CTest.
count_logs() {
  awk '
    /^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+/ {
      ctest_total += $NF; ctest_failed += $4
    }
    /^The following tests did not run:/ { skipping = 1; next }
    skipping && /^[ \t]+[0-9]+ - .*\((Skipped|Disabled)\)/ { ctest_skipped++; next }
    { skipping = 0 }
    /^tally: [0-9]+ passed, [0-9]+ failed/ {
      gsub(",", ""); passed += $2; failed += $4; if ($6 != "") skipped += $6
    }
    END {
      print passed + ctest_total - ctest_failed - ctest_skipped, failed + ctest_failed,
            skipped + ctest_skipped
    }
  ' "$@"
}

# --- One stage, in a process group of its own -------------------------------
if [ "${1:-}" = --run-stage ]; then
  # --run-stage NAME main|timing
  "$3_$2"
  exit
fi

list_packages=0
if [ "${1:-}" = --packages ]; then
  list_packages=1
  shift
fi
selected=("$@")
[ ${#selected[@]} -gt 0 ] || selected=("${STAGES[@]}")
for stage in "${selected[@]}"; do
  if [ -z "${PACKAGES[$stage]+set}" ]; then
    echo "dev.sh: no stage '$stage'; the stages are: ${STAGES[*]}" >&2
    exit 2
  fi
done
if [ "$list_packages" = 1 ]; then
  for stage in "${selected[@]}"; do
    read -ra names <<<"${PACKAGES[$stage]}"
    printf '%s\n' "${names[@]}"
  done
  exit 0
fi

rm -rf "$LOGS"
mkdir -p "$LOGS"
parallel=0
[ "$JOBS" -ge 8 ] && [ ${#selected[@]} -gt 1 ] && parallel=1

declare -A pid_of status_of seconds_of started_at stage_of
cleanup() {
  local pid
  for pid in "${pid_of[@]}"; do kill -- -"$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Runs PART (main or timing) of STAGE: in the background in a process group of
# its own when side by side, else in the foreground, printing as it goes.
start() {  # STAGE PART LOG
  local stage=$1 part=$2 log=$3
  started_at[$stage]=$SECONDS
  if [ "$parallel" = 1 ]; then
    setsid bash "$0" --run-stage "$stage" "$part" >"$log" 2>&1 </dev/null &
    pid_of[$stage]=$!
    stage_of[$!]=$stage
  else
    if [ "$part" = main ]; then echo "dev.sh: === $stage ==="; else echo "dev.sh: === $stage: the $part tests ==="; fi
    local status=0
    bash "$0" --run-stage "$stage" "$part" </dev/null 2>&1 | tee "$log" || status=$?
    status_of[$stage]=$status
    seconds_of[$stage]=$((SECONDS - started_at[$stage]))
  fi
}

report() {  # STAGE LOG: after a stage has ended
  local stage=$1 log=$2
  if [ "${status_of[$stage]}" = 0 ]; then
    echo "dev.sh: $stage passed in ${seconds_of[$stage]} s"
  else
    echo "dev.sh: $stage FAILED (status ${status_of[$stage]}) in ${seconds_of[$stage]} s; log: $log"
    if [ "$parallel" = 1 ]; then
      echo "----- the end of $log -----"
      tail -n 200 "$log"
      echo "----- end -----"
    fi
  fi
}

# Every stage's main part, side by side or one by one; reported as each ends.
[ "$parallel" = 1 ] && echo "dev.sh: running ${selected[*]} side by side; logs in $LOGS/"
for stage in "${selected[@]}"; do start "$stage" main "$LOGS/$stage.log"; done
if [ "$parallel" = 1 ]; then
  while [ ${#pid_of[@]} -gt 0 ]; do
    status=0
    wait -n -p ended "${pid_of[@]}" || status=$?
    stage=${stage_of[$ended]}
    unset "pid_of[$stage]"
    status_of[$stage]=$status
    seconds_of[$stage]=$((SECONDS - started_at[$stage]))
    report "$stage" "$LOGS/$stage.log"
  done
else
  for stage in "${selected[@]}"; do report "$stage" "$LOGS/$stage.log"; done
fi

# The timing tests, alone, of each stage whose main part passed.
parallel=0
for stage in "${selected[@]}"; do
  declare -F "timing_$stage" >/dev/null || continue
  [ "${status_of[$stage]}" = 0 ] || continue
  main_seconds=${seconds_of[$stage]}
  start "$stage" timing "$LOGS/$stage.timing.log"
  seconds_of[$stage]=$((main_seconds + seconds_of[$stage]))
  report "$stage" "$LOGS/$stage.timing.log"
done

# --- The tally --------------------------------------------------------------
echo
echo "dev.sh: stage results"
total_passed=0 total_failed=0 total_skipped=0 all_ok=1
for stage in "${selected[@]}"; do
  logs=("$LOGS/$stage.log")
  [ -f "$LOGS/$stage.timing.log" ] && logs+=("$LOGS/$stage.timing.log")
  read -r passed failed skipped < <(count_logs "${logs[@]}")
  # A stage that failed before it counted anything (a build error) is one failure.
  if [ "${status_of[$stage]}" != 0 ]; then
    all_ok=0
    [ "$failed" -gt 0 ] || failed=1
  fi
  # A stage of checks outside CTest that prints no tally counts as one check.
  if [ "$passed" = 0 ] && [ "$failed" = 0 ] && [ "$skipped" = 0 ]; then passed=1; fi
  printf '  %-11s %s passed, %s failed, %s skipped (%s s)\n' "$stage:" "$passed" "$failed" \
    "$skipped" "${seconds_of[$stage]}"
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  total_skipped=$((total_skipped + skipped))
done
echo "total: $total_passed passed, $total_failed failed, $total_skipped skipped"
[ "$all_ok" = 1 ]
