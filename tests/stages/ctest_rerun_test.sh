#!/usr/bin/env bash
# tools/stage_tally.sh over a small CTest project of its own: a test that
# passes, one that skips, one that fails once, one that hangs once past its
# time limit, and one that always fails. Each case checks the stage's summary
# lines (the reruns named, the tally), its status, and that CTest's own
# summary line never reaches the output, where the stage runner would count it
# a second time.
#
#   ctest_rerun_test.sh
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/src"
cat >"$work/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(fixture NONE)
enable_testing()
set(marks ${CMAKE_BINARY_DIR}/marks)
add_test(NAME passes COMMAND true)
add_test(NAME skips COMMAND sh -c "exit 77")
set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME fails_once COMMAND sh -c "[ -e ${marks}/fails_once ] || { touch ${marks}/fails_once; exit 1; }")
add_test(NAME hangs_once COMMAND sh -c "[ -e ${marks}/hangs_once ] || { touch ${marks}/hangs_once; exec sleep 30; }")
set_tests_properties(hangs_once PROPERTIES TIMEOUT 1)
add_test(NAME always_fails COMMAND sh -c "echo the output of always_fails; exit 3")
CMAKE
cmake -S "$work/src" -B "$work/build" >/dev/null

failures=0
# check CASE WANT_STATUS WANT_STDOUT_LINES -- CTEST_ARGS...: the summary's
# lines (rerun line and tally) as the last lines of stdout.
check() {
  local case_name=$1 want_status=$2 want=$3 status=0
  shift 4
  rm -rf "$work/build/marks" && mkdir "$work/build/marks"
  (
    # shellcheck source=tools/stage_tally.sh
    . "$ROOT/tools/stage_tally.sh"
    result=0
    ctest_with_rerun "$work/ctest.log" --test-dir "$work/build" "$@" || result=$?
    print_summary windows_test "under Wine"
    exit "$result"
  ) >"$work/out" 2>"$work/err" || status=$?
  local got
  got=$(grep -E '^(windows_test|tally):' "$work/out")
  if [ "$got" != "$want" ] || [ "$status" != "$want_status" ]; then
    echo "FAIL: $case_name: status $status (want $want_status), got:" >&2
    printf '%s\nwant:\n%s\n' "$got" "$want" >&2
    sed 's/^/  out: /' "$work/out" >&2
    sed 's/^/  err: /' "$work/err" >&2
    failures=$((failures + 1))
    return 0
  fi
  if grep -qE '[0-9]+% tests passed|did not run' "$work/out" "$work/err"; then
    echo "FAIL: $case_name: CTest's summary reached the output:" >&2
    grep -E '[0-9]+% tests passed|did not run' "$work/out" "$work/err" >&2
    failures=$((failures + 1))
    return 0
  fi
  echo "ok: $case_name"
}

check "all pass" 0 "windows_test: no reruns
tally: 1 passed, 0 failed, 1 skipped" -- -R '^(passes|skips)$'

check "a failure and a hang, each passing on its rerun" 0 "windows_test: rerun under Wine: fails_once, hangs_once
tally: 3 passed, 0 failed, 1 skipped" -- -E always_fails -j 4

check "a test that fails twice fails the stage" 1 "windows_test: FAILED: always_fails
windows_test: rerun under Wine: fails_once, hangs_once, always_fails
tally: 3 passed, 1 failed, 1 skipped" -- -j 4 --output-on-failure
# What the test that failed twice printed is shown.
grep -q "the output of always_fails" "$work/err" || {
  echo "FAIL: the output of the test that failed twice is not shown" >&2
  failures=$((failures + 1))
}

check "no tests at all fails" 1 "windows_test: FAILED: ctest --test-dir $work/build -R ^nothing\$
windows_test: no reruns
tally: 0 passed, 1 failed, 0 skipped" -- -R '^nothing$'

[ "$failures" = 0 ] || exit 1
echo "ctest_rerun_test passed"
