#!/usr/bin/env bash
# Installs what is missing, builds, and plays or tests Kestrova.
#   ./dev.sh play   build and start the game
#   ./dev.sh test   build and run every test
set -euo pipefail
cd "$(dirname "$0")"

BUILD_PACKAGES=(cmake g++ make pkg-config libsdl2-dev libx11-dev libxext-dev libpng-dev libgtest-dev libbenchmark-dev)
TEST_PACKAGES=(xvfb xdotool imagemagick x11-utils mingw-w64 wine wine64 clang libclang-rt-dev)

install_missing() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "dev.sh: installing with apt-get: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

jobs=$(nproc 2>/dev/null || echo 2)

build() {  # build DIR [cmake options...]
  local dir=$1
  shift
  cmake -S . -B "$dir" "$@"
  cmake --build "$dir" -j "$jobs"
}

case "${1:-}" in
  play)
    install_missing "${BUILD_PACKAGES[@]}"
    build build
    exec ./build/game/kestrova
    ;;
  test)
    install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    build build -DKESTROVA_WERROR=ON
    ctest --test-dir build --output-on-failure -j "$jobs"
    echo "dev.sh: the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer"
    bash tools/sanitize_test.sh --output-on-failure
    echo "dev.sh: the drawing fuzzer, 60 s"
    bash tools/fuzz.sh 60
    echo "dev.sh: the Windows build under Wine"
    bash tools/windows_test.sh
    ;;
  *)
    echo "usage: ./dev.sh play | test" >&2
    exit 2
    ;;
esac
