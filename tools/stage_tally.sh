# A test stage's own count of what it checked, in the form tools/test_stages.sh
# sums ("tally: P passed, F failed, S skipped"), and CTest runs whose failed
# tests get one more run, each named. Sourced by tools/windows_test.sh.
#
#   check_passed NAME | check_failed NAME WHY | check_skipped NAME WHY
#   ctest_with_rerun LOG CTEST_ARG...   adds every test of the run to the tally
#   print_summary WHO WHERE             the reruns' line, then the tally line
#
# CTest's own summary stays in LOG: the stage runner counts that line too, so
# it must not reach the stage's output beside the tally that already holds it.
# shellcheck shell=bash

tally_passed=0
tally_failed=0
tally_skipped=0
tally_failures=()  # the names of what failed, for the last line
tally_reruns=()    # the tests that failed once and were run again

check_passed() {
  tally_passed=$((tally_passed + 1))
  echo "check passed: $1"
}
check_failed() {
  tally_failed=$((tally_failed + 1))
  tally_failures+=("$1")
  echo "check FAILED: $1: $2" >&2
}
check_skipped() {
  tally_skipped=$((tally_skipped + 1))
  echo "check skipped: $1: $2"
}

# ctest_log_counts LOG: "TOTAL SKIPPED" from the summary of a CTest log, or
# nothing when it has none (CTest itself failed).
ctest_log_counts() {
  awk '
    /^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+/ { total = $NF; seen = 1 }
    /^The following tests did not run:/ { skipping = 1; next }
    skipping && /^[ \t]+[0-9]+ - .*\((Skipped|Disabled)\)$/ { skipped++; next }
    { skipping = 0 }
    END { if (seen) print total, skipped + 0 }
  ' "$1"
}

# ctest_log_failed LOG: the names of the tests the log's summary lists as failed.
ctest_log_failed() {
  awk '
    /^The following tests FAILED:/ { failing = 1; next }
    failing && /^[ \t]+[0-9]+ - / { sub(/^[ \t]+[0-9]+ - /, ""); sub(/ \([^(]*\)$/, ""); print; next }
    { failing = 0 }
  ' "$1"
}

# ctest_log_output LOG: the log without CTest's summary counts, for the eyes.
ctest_log_output() {
  awk '
    /^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+/ { next }
    /^The following tests did not run:/ { skipping = 1; next }
    skipping && /^[ \t]+[0-9]+ - / { next }
    { skipping = 0; print }
  ' "$1"
}

# ctest_with_rerun LOG CTEST_ARG...: runs ctest with those arguments, its
# output in LOG; the tests that failed get one more run, alone, with the same
# arguments (LOG.rerun). Each test counts once in the tally: as it ended last.
# Returns 1 if a test failed twice or CTest could not run the tests at all.
ctest_with_rerun() {
  local log=$1 counts total skipped name status=0
  shift
  local -a failed=() still=()
  ctest --no-tests=error "$@" >"$log" 2>&1 || status=$?
  counts=$(ctest_log_counts "$log")
  if [ -z "$counts" ]; then
    ctest_log_output "$log" >&2
    check_failed "ctest $*" "no tests ran (status $status; log: $log)"
    return 1
  fi
  read -r total skipped <<<"$counts"
  mapfile -t failed < <(ctest_log_failed "$log")
  if [ "$status" != 0 ] && [ ${#failed[@]} = 0 ]; then
    ctest_log_output "$log" >&2
    check_failed "ctest $*" "status $status with no test failed (log: $log)"
    return 1
  fi
  tally_passed=$((tally_passed + total - skipped - ${#failed[@]}))
  tally_skipped=$((tally_skipped + skipped))
  [ ${#failed[@]} = 0 ] && return 0

  tally_reruns+=("${failed[@]}")
  for name in "${failed[@]}"; do echo "rerun: $name failed, running it once more"; done
  status=0
  ctest --rerun-failed "$@" -j 1 >"$log.rerun" 2>&1 || status=$?
  counts=$(ctest_log_counts "$log.rerun")
  mapfile -t still < <(ctest_log_failed "$log.rerun")
  skipped=0
  [ -n "$counts" ] && read -r total skipped <<<"$counts"
  if [ -z "$counts" ] || { [ "$status" != 0 ] && [ ${#still[@]} = 0 ]; }; then
    ctest_log_output "$log.rerun" >&2
    still=("${failed[@]}")
    skipped=0
  fi
  tally_skipped=$((tally_skipped + skipped))
  tally_passed=$((tally_passed + ${#failed[@]} - ${#still[@]} - skipped))
  for name in "${failed[@]}"; do
    if printf '%s\n' "${still[@]}" | grep -qxF -- "$name"; then
      echo "rerun: $name failed again" >&2
    else
      echo "rerun: $name passed on its second run"
    fi
  done
  [ ${#still[@]} = 0 ] && return 0
  ctest_log_output "$log.rerun" >&2
  tally_failed=$((tally_failed + ${#still[@]}))
  tally_failures+=("${still[@]}")
  return 1
}

# print_summary WHO WHERE: "WHO: rerun WHERE: NAME, NAME" (or "WHO: no reruns"),
# then the tally; "WHO: FAILED: NAME, ..." before them when anything failed.
print_summary() {
  [ ${#tally_failures[@]} = 0 ] || echo "$1: FAILED: $(join_names "${tally_failures[@]}")"
  if [ ${#tally_reruns[@]} -gt 0 ]; then
    echo "$1: rerun $2: $(join_names "${tally_reruns[@]}")"
  else
    echo "$1: no reruns"
  fi
  echo "tally: $tally_passed passed, $tally_failed failed, $tally_skipped skipped"
}

join_names() {
  local out="" name
  for name in "$@"; do out+="${out:+, }$name"; done
  printf '%s\n' "$out"
}
