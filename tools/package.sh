#!/usr/bin/env bash
# Builds every package of the game from this tree into DIR/out and prints
# their names: the Debian package (CPack's DEB generator), a tarball for any
# 64-bit Linux (Debian's SDL2 and what it needs beside the game), and for 64-bit
# Windows a zip and an installer (Debian's mingw-w64 and nsis).
#
#   tools/package.sh [DIR]      DIR defaults to build-package
#
# Needs: cmake, g++, dpkg-dev (dependencies and build flags), libsdl2-dev,
# patchelf (the bundled libraries' RUNPATH), mingw-w64, nsis.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DIR="$(mkdir -p "${1:-$ROOT/build-package}" && cd "${1:-$ROOT/build-package}" && pwd)"
OUT="$DIR/out"
JOBS="$(nproc 2>/dev/null || echo 4)"
[ "$JOBS" -le 8 ] || JOBS=8
fail() { echo "package: FAIL: $*" >&2; exit 1; }
for tool in cmake cpack dpkg-buildflags dpkg-shlibdeps patchelf objdump x86_64-w64-mingw32-g++-posix makensis; do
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
# The game links Debian's libSDL2, found with the libraries it needs that a
# desktop may lack in bin/../lib (RUNPATH); the C++ runtime is linked in.
echo "== Linux tarball"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  cmake -S "$ROOT" -B "$DIR/portable" "${common[@]}" -DKESTROVA_PORTABLE=ON \
  >"$DIR/portable.log" 2>&1 ||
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
# What the game loads, less what every desktop has: the C library, the X11
# and Wayland client libraries (with libX11-xcb, built with libX11 and bound
# to its insides), and Mesa's libgbm and libdrm (the system's OpenGL drivers
# need those in their own version). What only those need stays the system's
# too. The rest comes from this machine into lib/, each with RUNPATH $ORIGIN:
# the loader finds a library's dependencies through its own RUNPATH only.
SYSTEM_LIBS=(ld-linux-x86-64.so.2 libc.so.6 libm.so.6 libdl.so.2 libpthread.so.0 librt.so.1
  libX11.so.6 libX11-xcb.so.1 libXext.so.6 libxcb.so.1 libXau.so.6 libXdmcp.so.6 libbsd.so.0 libmd.so.0
  libwayland-client.so.0 libxkbcommon.so.0 libgbm.so.1 libdrm.so.2)
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
declare -A where=()
while read -r soname path; do where[$soname]=$path; done < <(
  ldd "$folder/bin/kestrova" | awk '$2 == "=>" && $3 ~ /^\// { print $1, $3 }')
mkdir -p "$folder/lib" "$folder/licences"
bundled=()
queue=("$folder/bin/kestrova")
while [ ${#queue[@]} -gt 0 ]; do
  elf=${queue[0]}
  queue=("${queue[@]:1}")
  for soname in $(needed "$elf"); do
    [[ " ${SYSTEM_LIBS[*]} " == *" $soname "* || -e "$folder/lib/$soname" ]] && continue
    path=${where[$soname]:-}
    [ -f "$path" ] || fail "the game needs $soname, which this machine lacks"
    cp -L "$path" "$folder/lib/$soname"
    chmod 644 "$folder/lib/$soname"
    # shellcheck disable=SC2016
    patchelf --set-rpath '$ORIGIN' "$folder/lib/$soname"
    # Its licence: the copyright file of the Debian package that holds it.
    package=$(dpkg-query -S "$(readlink -f "$path")" 2>/dev/null ||
      dpkg-query -S "/usr$(readlink -f "$path")" 2>/dev/null ||
      dpkg-query -S "$(readlink -f "$path" | sed 's,^/usr,,')" 2>/dev/null) ||
      fail "no Debian package holds $path"
    package=${package%%:*}
    cp -L "/usr/share/doc/$package/copyright" "$folder/licences/$package.txt" ||
      fail "no copyright file for $package"
    bundled+=("$soname")
    queue+=("$folder/lib/$soname")
  done
done
# SDL's under the name it had.
mv "$folder/licences/libsdl2-2.0-0.txt" "$folder/LICENSE.SDL2.txt"
echo "bundled in lib/: ${bundled[*]} ($(du -sk "$folder/lib" | cut -f1) KiB)"
# The C library the folder needs: the newest symbol version of any ELF file in it.
glibc_min=$(find "$folder" -type f -exec sh -c 'head -c 4 "$1" | grep -q ELF' _ {} \; \
  -exec objdump -T {} + | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
[ -n "$glibc_min" ] || fail "no GLIBC_ symbol version in the portable folder"
portable="$ROOT/packaging/linux/portable"
for file in kestrova install-menu-entry README.txt; do
  sed -e "s/@VERSION@/$VERSION/g" -e "s/@GLIBC_MIN@/$glibc_min/g" -e "s/@SDL_VERSION@/$(pkg-config --modversion sdl2)/g" \
    "$portable/$file.in" >"$folder/$file"
done
chmod 755 "$folder/kestrova" "$folder/install-menu-entry"
cp "$ROOT/LICENSE" "$folder/LICENSE"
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
