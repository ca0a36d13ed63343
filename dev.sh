#!/usr/bin/env bash
# Installs what is missing, builds, and plays or tests Kestrova.
#   ./dev.sh play   build and start the game
#   ./dev.sh test [STAGE...]  build and run every test, or those of the stages named
#   ./dev.sh package  build the .deb, the Linux tarball, the Windows .zip and installer into build-package/out
#   ./dev.sh web    build the browser edition and serve it on 127.0.0.1 [PORT]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

# Building and playing the game.
PLAY_PACKAGES=(cmake g++ make pkg-config libsdl2-dev libx11-dev libxext-dev libx11-xcb-dev libxcb-present-dev wayland-protocols)
# The tests, benchmarks and tools beside it: the headless backend's PNG
# output, XTest for the latency tool, GoogleTest, Google Benchmark.
BUILD_PACKAGES=("${PLAY_PACKAGES[@]}" libxtst-dev libpng-dev libgtest-dev libbenchmark-dev)
# Packaging alone.
# patchelf points the Linux tarball's bundled libraries at each other.
PACKAGE_PACKAGES=(mingw-w64 nsis dpkg-dev patchelf)
# The browser edition: emscripten builds it, Python's own server serves it.
WEB_PACKAGES=(cmake make python3 emscripten binaryen)

install_missing() {
  # Another distribution: its own package manager installs what README.md lists.
  if ! command -v apt-get >/dev/null || ! command -v dpkg-query >/dev/null; then
    echo "dev.sh: this machine has no apt (apt-get, dpkg-query): install the packages and build as README.md says under \"Other distributions\"" >&2
    exit 1
  fi
  local missing=()
  for package in "$@"; do
    [[ " ${missing[*]} " == *" $package "* ]] && continue
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  # An i386 package (wine32) is known to apt only once dpkg has that architecture.
  local add_i386=""
  if [[ " ${missing[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    add_i386="dpkg --add-architecture i386 && apt-get update && "
  fi
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      # Debian leaves sudo out when a root password is set: root installs them.
      echo "dev.sh: these packages are missing: ${missing[*]}" >&2
      echo "dev.sh: there is no sudo; install them as root, then run dev.sh again:" >&2
      echo "  su -c '${add_i386:-apt-get update && }apt-get install ${missing[*]}'" >&2
      exit 1
    fi
    sudo="sudo"
  fi
  echo "dev.sh: installing with apt-get: ${missing[*]}"
  [ -z "$add_i386" ] || $sudo dpkg --add-architecture i386
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

# Sourced (by the test of install_missing): the functions only.
if [ "${BASH_SOURCE[0]}" != "$0" ]; then return 0; fi

jobs=$(nproc 2>/dev/null || echo 2)

build() {  # build DIR [cmake options...]
  local dir=$1
  shift
  cmake -S . -B "$dir" "$@"
  cmake --build "$dir" -j "$jobs"
}

case "${1:-}" in
  play)
    install_missing "${PLAY_PACKAGES[@]}"
    build build -DKESTROVA_TESTS=OFF -DKESTROVA_BENCHMARKS=OFF
    exec ./build/game/kestrova
    ;;
  test)
    shift
    # The stages, and what each needs beyond the build packages, are
    # tools/test_stages.sh's; it also refuses a stage it does not know.
    stage_packages=$(bash tools/test_stages.sh --packages "$@") || exit 2
    mapfile -t packages <<<"$stage_packages"
    install_missing "${BUILD_PACKAGES[@]}" "${packages[@]}"
    exec bash tools/test_stages.sh "$@"
    ;;
  package)
    install_missing "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
    bash tools/package.sh build-package
    ;;
  web)
    install_missing "${WEB_PACKAGES[@]}"
    bash tools/web_build.sh --build-dir build-web
    port=${2:-8000}
    echo "dev.sh: play at http://127.0.0.1:$port/ (Ctrl+C stops the server)"
    exec /usr/bin/python3 -m http.server --bind 127.0.0.1 --directory build-web/site "$port"
    ;;
  *)
    echo "usage: ./dev.sh play | test [STAGE...] | package | web [PORT]" >&2
    exit 2
    ;;
esac
