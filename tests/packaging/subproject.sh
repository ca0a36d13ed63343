#!/usr/bin/env bash
# The tree added to another project (add_subdirectory, as FetchContent does):
# only the framework is built, none of the game, its tests, tools or
# packaging, and the parent's program links Quillon::headless and runs.
#   subproject.sh PATH/TO/TREE
set -euo pipefail
tree=$(realpath "${1:?usage: subproject.sh PATH/TO/TREE}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/parent"
cat >"$work/parent/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(Parent LANGUAGES CXX)
add_subdirectory("$tree" quillon)
add_executable(parent_check check.cpp)
target_link_libraries(parent_check PRIVATE Quillon::headless)
CMAKE
cat >"$work/parent/check.cpp" <<'CPP'
#include "backends/headless/headless.h"
#include "platform/platform.h"

static void Run() {
  OpenDisplay(640, 480, 32, 60, 0);
  SetDrawColor(0, 255, 0);
  FillRect(10, 10, 4, 4);
  PresentFrame();
  EndProgram();
}

int main() {
  headless::Reset(10);
  const int status = headless::Run(Run);
  return status == 0 && headless::CurrentSurface().At(11, 11) == 0x00ff00 ? 0 : 1;
}
CPP
cmake -S "$work/parent" -B "$work/build" >"$work/configure.log" 2>&1 ||
  { tail -n 20 "$work/configure.log"; fail "the parent project does not configure"; }
targets=$(cmake --build "$work/build" --target help)
for unwanted in kestrova kestrova_game core_tests readme_pictures kestrova_warnings; do
  grep -qw -- "$unwanted" <<<"$targets" && fail "the parent's build has $unwanted"
done
grep -q "add_test" "$work/build/quillon/CTestTestfile.cmake" 2>/dev/null && fail "the parent's build has our tests"
cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 ||
  { tail -n 20 "$work/build.log"; fail "the parent project does not build"; }
"$work/build/parent_check" || fail "the parent's program did not draw its square"
echo "subproject: only the framework is built; the parent's program links and draws"
