#!/usr/bin/env bash
# Builds the threaded code and its tests with ThreadSanitizer (any report ends
# the program with status 66), assertions on and warnings as errors, in
# build-tsan, and runs them: the scale pool's suite and the real game at
# 3840x2160 on an Xvfb of its own, where frames go out through the presenter
# thread.
#
#   tools/tsan_test.sh [ctest arguments...]     e.g. -R ScalePool
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"
cd "$ROOT"

cmake --preset tsan
cmake --build --preset tsan -j "$JOBS"

# A test left out for a missing tool would make a clean run of nothing.
listed="$(ctest --preset tsan -N)"
for test in ScalePool.EachFrameIsCompleteWhenTheCallReturns game_xvfb_4k; do
  if ! grep -q " $test\$" <<<"$listed"; then
    echo "tsan_test.sh: the test $test is not defined (Xvfb, xdotool or ImageMagick missing?)" >&2
    exit 1
  fi
done

# The preset sets TSAN_OPTIONS and picks the tests. One at a time: the pool's
# suite keeps four threads busy, and the game's pace is checked meanwhile.
ctest --preset tsan --no-tests=error "$@"
