#!/usr/bin/env bash
# Builds the browser edition with Debian's emscripten into DIR/site: a folder
# of static files (index.html, index.js, index.wasm) that any web server can
# host as it is.
#
#   tools/web_build.sh [--build-dir DIR] [cmake options...]
#
# DIR defaults to build-web in the source tree. Needs: cmake, emscripten,
# binaryen.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build-web"
if [ "${1:-}" = "--build-dir" ]; then
  BUILD="$(mkdir -p "$2" && cd "$2" && pwd)"
  shift 2
fi
for tool in cmake emcmake emcc wasm-opt; do
  command -v "$tool" >/dev/null || { echo "web_build: $tool is not installed" >&2; exit 1; }
done
# emcc's own JavaScript tools need Debian's node modules (acorn), whatever node runs them.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
JOBS="$(nproc 2>/dev/null || echo 4)"
[ "$JOBS" -gt 8 ] && JOBS=8
emcmake cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$BUILD" -j "$JOBS"
echo "web_build: $BUILD/site holds the page: $(cd "$BUILD/site" && echo *)"
