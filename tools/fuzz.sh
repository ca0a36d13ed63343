#!/usr/bin/env bash
# Builds the drawing fuzzer (clang, libFuzzer, ASan+UBSan) in build-fuzz and
# runs it for a bounded time on the corpus kept in build-fuzz/corpus.
# Fails on any crash, sanitizer report, failed check, timeout or slow input;
# the input that did it is left in build-fuzz/artifacts.
#
#   tools/fuzz.sh [SECONDS] [WORKERS]     default 60 s, 1 worker
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_TO_RUN=${1:-60}
WORKERS=${2:-1}
BUILD="$ROOT/build-fuzz"
JOBS="$(nproc 2>/dev/null || echo 2)"

command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is not installed (apt-get install clang)" >&2; exit 1; }
# libFuzzer is only recommended by clang, so --no-install-recommends leaves it out.
[ -f "$(clang++ -print-file-name="libclang_rt.fuzzer-$(uname -m).a")" ] ||
  { echo "fuzz.sh: libFuzzer is not installed (apt-get install libclang-rt-dev)" >&2; exit 1; }

cd "$ROOT"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$JOBS"

mkdir -p "$BUILD/corpus" "$BUILD/artifacts"
rm -f "$BUILD"/artifacts/*
LOG="$BUILD/fuzz.log"
FLAGS=(
  -max_total_time="$SECONDS_TO_RUN"
  -timeout=20            # one input: a few dozen calls, each bounded by the screen
  -report_slow_units=5   # and an input slower than this is a fault too
  -max_len=2048
  -len_control=0         # long call sequences from the start
  -rss_limit_mb=2048
  -print_final_stats=1
  -artifact_prefix="$BUILD/artifacts/"
)
[ "$WORKERS" -gt 1 ] && FLAGS+=(-fork="$WORKERS" -ignore_crashes=0)

echo "fuzz.sh: running draw_fuzz for ${SECONDS_TO_RUN} s ($WORKERS worker(s)), log in $LOG"
status=0
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$BUILD/fuzz/draw_fuzz" "${FLAGS[@]}" "$BUILD/corpus" >"$LOG" 2>&1 || status=$?

# The totals: executions, and coverage as edges (cov) and features (ft).
last=$(grep -E '^#[0-9]+' "$LOG" | tail -n 1 || true)
execs=$(grep -E '^stat::number_of_executed_units' "$LOG" | awk '{print $2}' || true)
[ -n "$execs" ] || execs=$(sed -E 's/^#([0-9]+).*/\1/' <<<"$last")
rate=$(grep -E '^stat::average_exec_per_sec' "$LOG" | awk '{print $2}' || true)
cov=$(grep -oE 'cov: [0-9]+' <<<"$last" | awk '{print $2}' || true)
ft=$(grep -oE 'ft: [0-9]+' <<<"$last" | awk '{print $2}' || true)
corpus=$(find "$BUILD/corpus" -type f | wc -l)
echo "fuzz.sh: executions ${execs:-?} (${rate:-?}/s), cov ${cov:-?}, ft ${ft:-?}, corpus $corpus inputs"

slow=$(grep -c 'Slowest unit' "$LOG" || true)
if [ "$status" -ne 0 ] || [ "$slow" -ne 0 ] || [ -n "$(ls -A "$BUILD/artifacts")" ]; then
  grep -E 'ERROR|draw_fuzz:|SUMMARY|Slowest unit|Test unit written|runtime error' "$LOG" | head -n 20 >&2 || true
  echo "fuzz.sh: FAILED (status $status); inputs in $BUILD/artifacts:" >&2
  ls -l "$BUILD/artifacts" >&2
  echo "  replay one: KESTROVA_FUZZ_TRACE=1 $BUILD/fuzz/draw_fuzz FILE" >&2
  exit 1
fi
echo "fuzz.sh: passed"
