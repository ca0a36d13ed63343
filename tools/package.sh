#!/usr/bin/env bash
# Builds every package of the game from this tree into DIR/out and prints
# their names: the Debian package (CPack's DEB generator), and for 64-bit
# Windows a zip and an installer (Debian's mingw-w64 and nsis).
#
#   tools/package.sh [DIR]      DIR defaults to build-package
#
# Needs: cmake, g++, dpkg-dev (dependencies and build flags), mingw-w64, nsis.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DIR="$(mkdir -p "${1:-$ROOT/build-package}" && cd "${1:-$ROOT/build-package}" && pwd)"
OUT="$DIR/out"
JOBS="$(nproc 2>/dev/null || echo 4)"
[ "$JOBS" -le 8 ] || JOBS=8
fail() { echo "package: FAIL: $*" >&2; exit 1; }
for tool in cmake cpack dpkg-buildflags dpkg-shlibdeps x86_64-w64-mingw32-g++-posix makensis; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
rm -rf "$OUT"
mkdir -p "$OUT"
common=(-DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=OFF -DKESTROVA_BENCHMARKS=OFF)

# --- Linux: installed the Debian way, with Debian's hardening flags ---------
echo "== Debian package"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake -S "$ROOT" -B "$DIR/linux" "${common[@]}" -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_INSTALL_BINDIR=games >"$DIR/linux.log" 2>&1 || { cat "$DIR/linux.log"; fail "configure"; }
cmake --build "$DIR/linux" -j "$JOBS" >>"$DIR/linux.log" 2>&1 ||
  { tail -n 40 "$DIR/linux.log"; fail "build"; }
rm -rf "$DIR/linux/packages"
(cd "$DIR/linux" && cpack -G DEB) >>"$DIR/linux.log" 2>&1 ||
  { tail -n 40 "$DIR/linux.log"; fail "cpack DEB"; }
cp "$DIR"/linux/packages/*.deb "$OUT/"

# --- Windows: the zip and the installer, both from the same install ---------
echo "== Windows zip and installer"
cmake -S "$ROOT" -B "$DIR/windows" "${common[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
  >"$DIR/windows.log" 2>&1 || { cat "$DIR/windows.log"; fail "configure for Windows"; }
cmake --build "$DIR/windows" -j "$JOBS" --target all windows_installer >>"$DIR/windows.log" 2>&1 ||
  { tail -n 40 "$DIR/windows.log"; fail "build for Windows"; }
rm -rf "$DIR/windows/packages"
(cd "$DIR/windows" && cpack -G ZIP) >>"$DIR/windows.log" 2>&1 ||
  { tail -n 40 "$DIR/windows.log"; fail "cpack ZIP"; }
cp "$DIR"/windows/packages/*.zip "$DIR"/windows/*-setup.exe "$OUT/"

echo "packages in $OUT:"
(cd "$OUT" && for f in *; do printf '  %s  %s bytes\n' "$f" "$(stat -c %s "$f")"; done)
