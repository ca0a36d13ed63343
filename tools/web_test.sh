#!/usr/bin/env bash
# Builds the browser edition and runs its tests in headless Chromium: the
# native first_frame tool draws the reference frame, the web build's CTest
# runs tests/web/browser_test.py.
#
#   tools/web_test.sh [--native-build DIR] [--build-dir DIR] [-- CTEST_ARG...]
#
# The native build (default: build) is configured if missing and only its
# first_frame target is built. Needs: cmake, g++, emscripten, binaryen,
# chromium, chromium-sandbox (for a user other than root without user
# namespaces), chromium-driver, python3-selenium (for /usr/bin/python3).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
NATIVE="$ROOT/build"
BUILD="$ROOT/build-web"
while [ $# -gt 0 ]; do
  case "$1" in
    --native-build) NATIVE="$(mkdir -p "$2" && cd "$2" && pwd)"; shift 2 ;;
    --build-dir) BUILD="$(mkdir -p "$2" && cd "$2" && pwd)"; shift 2 ;;
    --) shift; break ;;
    *) echo "usage: $0 [--native-build DIR] [--build-dir DIR] [-- CTEST_ARG...]" >&2; exit 2 ;;
  esac
done
fail() { echo "web_test: FAIL: $*" >&2; exit 1; }
for tool in chromium chromedriver; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
/usr/bin/python3 -c 'import selenium' 2>/dev/null || fail "python3-selenium is not installed"

[ -f "$NATIVE/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$NATIVE"
cmake --build "$NATIVE" --target first_frame -j 4
bash "$ROOT/tools/web_build.sh" --build-dir "$BUILD" -DKESTROVA_WERROR=ON \
  "-DKESTROVA_FIRST_FRAME_TOOL=$NATIVE/tools/first_frame"
# Two browsers at a time: the pace test runs alone (RUN_SERIAL).
ctest --test-dir "$BUILD" --output-on-failure -j 2 "$@"
