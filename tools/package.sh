#!/usr/bin/env bash
# Builds every package of the game from this tree into DIR/out and prints
# their names: the Debian package (CPack's DEB generator), a tarball for any
# 64-bit Linux (SDL2 built from Debian's source and linked in), and for 64-bit
# Windows a zip and an installer (Debian's mingw-w64 and nsis).
#
#   tools/package.sh [DIR]      DIR defaults to build-package
#
# Needs: cmake, g++, dpkg-dev (dependencies and build flags), curl (SDL2's
# source, once: it is kept in DIR/sdl2), libsdl2-dev (the headers SDL2 is
# built against), mingw-w64, nsis.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DIR="$(mkdir -p "${1:-$ROOT/build-package}" && cd "${1:-$ROOT/build-package}" && pwd)"
OUT="$DIR/out"
JOBS="$(nproc 2>/dev/null || echo 4)"
[ "$JOBS" -le 8 ] || JOBS=8
fail() { echo "package: FAIL: $*" >&2; exit 1; }
for tool in cmake cpack dpkg-buildflags dpkg-shlibdeps curl objdump x86_64-w64-mingw32-g++-posix makensis; do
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

# --- Any Linux: a folder to unpack and run ---------------------------------
# Debian's SDL2 links the sound servers, libdrm, libgbm, libdecor and eight X
# and Wayland libraries directly, forty libraries in all. Built from the same
# source with SDL's own defaults, it opens each of them at run time when it
# needs it, and linked into the game it leaves the C library, libX11 and
# libXext (the backend's own) as all the game needs.
echo "== Linux tarball"
SDL_VERSION=2.26.5
SDL_ORIG=libsdl2_$SDL_VERSION+dfsg.orig.tar.gz
SDL_SHA256=b3f2c822151804125d08db94c65852f711c2e5df2145a59da120748dc32eb9c3
# Debian 12's SDL2, on the mirror apt uses, else where Debian keeps every upload.
SDL_URLS=("$(bash "$ROOT/tools/debian_mirror.sh")/pool/main/libs/libsdl2/$SDL_ORIG"
  "https://snapshot.debian.org/archive/debian/20250520T000000Z/pool/main/libs/libsdl2/$SDL_ORIG")
SDL_OPTIONS=(-DCMAKE_BUILD_TYPE=Release -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_STATIC_PIC=ON
  -DSDL_TEST=OFF)
sdl="$DIR/sdl2"
mkdir -p "$sdl"
if ! echo "$SDL_SHA256  $sdl/$SDL_ORIG" | sha256sum -c --status 2>/dev/null; then
  for url in "${SDL_URLS[@]}"; do
    echo "fetching $url"
    curl -fsSL --retry 2 -o "$sdl/$SDL_ORIG.part" "$url" && break
  done
  echo "$SDL_SHA256  $sdl/$SDL_ORIG.part" | sha256sum -c --status ||
    fail "SDL2's source: none of ${SDL_URLS[*]} gave $SDL_ORIG with sha256 $SDL_SHA256"
  mv "$sdl/$SDL_ORIG.part" "$sdl/$SDL_ORIG"
fi
CFLAGS_SDL="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
stamp="$SDL_SHA256 ${SDL_OPTIONS[*]} $CFLAGS_SDL"
if [ "$(cat "$sdl/install/stamp" 2>/dev/null)" != "$stamp" ]; then
  echo "building SDL $SDL_VERSION (once; kept in $sdl/install)"
  rm -rf "$sdl/src" "$sdl/build" "$sdl/install"
  mkdir -p "$sdl/src"
  tar -xzf "$sdl/$SDL_ORIG" -C "$sdl/src" --strip-components=1
  CFLAGS="$CFLAGS_SDL" LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake -S "$sdl/src" -B "$sdl/build" "${SDL_OPTIONS[@]}" -DCMAKE_INSTALL_PREFIX="$sdl/install" \
    >"$DIR/sdl2.log" 2>&1 || { tail -n 40 "$DIR/sdl2.log"; fail "configure SDL2"; }
  { cmake --build "$sdl/build" -j "$JOBS" && cmake --install "$sdl/build"; } >>"$DIR/sdl2.log" 2>&1 ||
    { tail -n 40 "$DIR/sdl2.log"; fail "build SDL2"; }
  echo "$stamp" >"$sdl/install/stamp"
fi

CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake -S "$ROOT" -B "$DIR/portable" "${common[@]}" -DKESTROVA_PORTABLE=ON \
  -DSDL2_DIR="$sdl/install/lib/cmake/SDL2" >"$DIR/portable.log" 2>&1 ||
  { cat "$DIR/portable.log"; fail "configure the portable build"; }
cmake --build "$DIR/portable" -j "$JOBS" >>"$DIR/portable.log" 2>&1 ||
  { tail -n 40 "$DIR/portable.log"; fail "the portable build"; }
VERSION="$(sed -n 's/^project(Kestrova VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"
name="kestrova-$VERSION"
stage="$DIR/portable/stage"
rm -rf "$stage"
cmake --install "$DIR/portable" --prefix "$stage/$name" --strip >>"$DIR/portable.log" 2>&1 ||
  fail "install the portable build"
folder="$stage/$name"
# Debian's copyright file and the AppStream record are for the .deb: the
# folder has LICENSE at its top, and no software centre reads it.
rm -rf "$folder/share/doc" "$folder/share/metainfo"
# The C library the folder needs: the newest symbol version of any ELF file in it.
glibc_min=$(find "$folder" -type f -exec sh -c 'head -c 4 "$1" | grep -q ELF' _ {} \; \
  -exec objdump -T {} + | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
[ -n "$glibc_min" ] || fail "no GLIBC_ symbol version in the portable folder"
portable="$ROOT/packaging/linux/portable"
for file in kestrova install-menu-entry README.txt; do
  sed -e "s/@VERSION@/$VERSION/g" -e "s/@GLIBC_MIN@/$glibc_min/g" -e "s/@SDL_VERSION@/$SDL_VERSION/g" \
    "$portable/$file.in" >"$folder/$file"
done
chmod 755 "$folder/kestrova" "$folder/install-menu-entry"
cp "$ROOT/LICENSE" "$folder/LICENSE"
tar -xzf "$sdl/$SDL_ORIG" -O "SDL2-$SDL_VERSION/LICENSE.txt" >"$folder/LICENSE.SDL2.txt"
# The same bytes from the same tree: names sorted, owner root, times the release's.
mtime="$(sed -n 's/^set(KESTROVA_RELEASE_DATE \(.*\))/\1/p' "$ROOT/packaging/CMakeLists.txt")"
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="$mtime 12:00:00Z" \
  -cf - "$name" | gzip -9n >"$OUT/$name-linux-x86_64.tar.gz"
echo "the portable game needs glibc $glibc_min or later"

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
