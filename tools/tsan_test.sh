#!/usr/bin/env bash
# Builds the threaded code and its tests with ThreadSanitizer (any report ends
# the program with status 66), assertions on and warnings as errors, in
# build-tsan, and runs them: the scale pool's suite, the presenter pressed
# alone (presenter_xvfb, _expose and _wait) and the real game at 3840x2160
# (game_xvfb_4k), where frames go out through the presenter thread, each on
# an Xvfb of its own.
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
for test in ScalePool.EachFrameIsCompleteWhenTheCallReturns presenter_xvfb presenter_xvfb_expose \
  presenter_xvfb_wait game_xvfb_4k; do
  if ! grep -q " $test\$" <<<"$listed"; then
    echo "tsan_test.sh: the test $test is not defined (Xvfb, xdotool, ImageMagick or libXext missing?)" >&2
    exit 1
  fi
done

# The preset sets TSAN_OPTIONS and picks the tests. No suppressions: SDL,
# Xlib and the C++ library are not instrumented, and their locks are seen
# through TSan's interceptors. One test at a time: the pool's suite keeps four
# threads busy, and the X server is the presenter's other half.
ctest --preset tsan --no-tests=error "$@"
