#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (any report ends the program), assertions on and warnings as errors, in
# build-asan, and runs the whole test suite there.
#
#   tools/sanitize_test.sh [ctest arguments...]     e.g. -R Soak
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"
cd "$ROOT"

cmake --preset asan
cmake --build --preset asan -j "$JOBS"
# The preset sets the sanitizer options, leak suppressions for system libraries included.
ctest --preset asan -j "$JOBS" "$@"
