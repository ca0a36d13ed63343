#!/usr/bin/env bash
# The Linux tarball on fresh minimal Debians, as a player unpacks it: Debian
# 11, 12 and 13 made with debootstrap --variant=minbase and given only what
# every desktop has and the tarball leaves to the system (the X11 and Wayland
# client libraries, Mesa's libgbm), no SDL, no display server. The game in
# each root plays on an Xvfb of this machine through the shared X socket
# (tests/display/xvfb_game.sh drives it from outside), or, where the root's C
# library is too old, says so in one line with status 1; and on this
# machine's headless sway (tests/display/wayland_game.sh). The .deb built here
# (on Debian 12) installs on Debian 13 with apt, plays there and is removed
# and purged without a file left. Hidden display libraries give the launcher's
# one line, and the menu entry comes and goes under the user's home.
#
#   tools/portable_test.sh [--build-dir DIR] [--no-build]
#
# The roots are kept as tarballs in /var/cache/kestrova-roots
# (KESTROVA_ROOT_CACHE), made when missing, so a second run fetches nothing
# but the .deb's dependencies. Needs root (chroot, mount); as another user it
# says so and skips. The last line is "tally: P passed, F failed".
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DIR="$ROOT/build-package"
BUILD=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) DIR="$2"; shift 2 ;;
    --no-build) BUILD=0; shift ;;
    *) echo "usage: $0 [--build-dir DIR] [--no-build]" >&2; exit 2 ;;
  esac
done
CACHE=${KESTROVA_ROOT_CACHE:-/var/cache/kestrova-roots}
# What each root holds beyond minbase: what the tarball's lib/ leaves out.
ROOT_PACKAGES=libx11-6,libx11-xcb1,libxext6,libwayland-client0,libxkbcommon0,libgbm1
# Release, its Debian number, and what the tarball must do there.
RELEASES=(bullseye bookworm trixie)
declare -A NUMBER=([bullseye]=11 [bookworm]=12 [trixie]=13)
declare -A EXPECT=([bullseye]=too-old [bookworm]=plays [trixie]=plays)
START=$SECONDS
step() { echo "== $* ($((SECONDS - START)) s)"; }
passed=0
failed=0
pass() { echo "ok: $*"; passed=$((passed + 1)); }
failure() { echo "FAIL: $*" >&2; failed=$((failed + 1)); }
tally() { echo "tally: $passed passed, $failed failed"; }

if [ "$(id -u)" -ne 0 ]; then
  echo "portable_test: SKIPPED: the roots need root (debootstrap, chroot, mount); CI runs as root"
  echo "tally: 0 passed, 0 failed, 1 skipped"
  exit 0
fi
for tool in debootstrap unshare chroot objdump readelf patchelf Xvfb xdotool import flock sway grim wtype; do
  command -v "$tool" >/dev/null || { echo "portable_test: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d /var/tmp/kestrova-portable.XXXXXX)
chmod 755 "$work"
cleanup() {
  local status=$?
  # A root's mounts live in the mount namespace of its one command: nothing
  # is left mounted here, so the roots go with a plain rm.
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ "$BUILD" = 1 ]; then
  step "building the packages"
  bash "$ROOT/tools/package.sh" "$DIR" >"$work/package.log" 2>&1 ||
    { tail -n 40 "$work/package.log"; failure "tools/package.sh"; tally; exit 1; }
fi
VERSION="$(sed -n 's/^project(Kestrova VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"
TARBALL="$DIR/out/kestrova-$VERSION-linux-x86_64.tar.gz"
DEB="$DIR/out/kestrova_${VERSION}_amd64.deb"
for f in "$TARBALL" "$DEB"; do
  [ -f "$f" ] || { failure "no $f"; tally; exit 1; }
done
echo "tarball: $TARBALL, $(stat -c %s "$TARBALL") bytes"

# --- The tarball as built ---------------------------------------------------
step "the tarball's folder"
mkdir "$work/unpacked"
tar -xzf "$TARBALL" -C "$work/unpacked"
folder="$work/unpacked/kestrova-$VERSION"
game="$folder/bin/kestrova"
expected_top="LICENSE LICENSE.SDL2.txt README.txt bin install-menu-entry kestrova lib licences share"
names() { find "$1" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort | xargs -d '\n'; }
top="$(names "$work/unpacked")"
if [ "$top" != "kestrova-$VERSION" ]; then
  failure "the tarball holds $top, not one folder kestrova-$VERSION"
elif [ "$(names "$folder")" != "$expected_top" ]; then
  failure "kestrova-$VERSION holds $(names "$folder"), not $expected_top"
else
  pass "one folder kestrova-$VERSION: $expected_top"
fi
# The game links SDL2, found in lib/ through its RUNPATH, the C library,
# libX11 and libXext (the backend asks the X server for the keys held),
# libxcb-present (in lib/) with libX11-xcb and libxcb (frames shown at a
# vblank), and libwayland-client and libxkbcommon (its own Wayland window).
needed="$(readelf -d "$game" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | LC_ALL=C sort | xargs)"
expected_needed="ld-linux-x86-64.so.2 libSDL2-2.0.so.0 libX11-xcb.so.1 libX11.so.6 libXext.so.6 \
libc.so.6 libm.so.6 libwayland-client.so.0 libxcb-present.so.0 libxcb.so.1 libxkbcommon.so.0"
if [ "$needed" = "$expected_needed" ]; then
  pass "bin/kestrova links only $needed"
else
  failure "bin/kestrova links $needed, not $expected_needed"
fi
# shellcheck disable=SC2016
if [ "$(patchelf --print-rpath "$game")" = '$ORIGIN/../lib' ] &&
  readelf -d "$game" | grep -q '(RUNPATH)'; then
  pass "bin/kestrova has RUNPATH \$ORIGIN/../lib"
else
  failure "bin/kestrova: $(readelf -d "$game" | grep -E 'R(UN)?PATH' || echo no RUNPATH)"
fi
# lib/: SDL2 with what it needs, each finding the others through RUNPATH
# $ORIGIN; none of what must stay the system's (the C library, the X11 and
# Wayland client libraries, Mesa and OpenGL, the C++ runtime).
bundle="$(names "$folder/lib")"
echo "lib/: $bundle ($(du -sk "$folder/lib" | cut -f1) KiB)"
system_re='^(ld-linux.*|lib(c|m|dl|pthread|rt)\.so.*|libX11.*|libXext\..*|libxcb.*|libXau\..*|libXdmcp\..*|libbsd\..*|libmd\..*|libwayland-client\..*|libwayland-server\..*|libxkbcommon.*|libgbm\..*|libdrm.*|libGL.*|libEGL.*|libGLES.*|libOpenGL.*|libstdc\+\+.*|libgcc_s.*)$'
# libxcb-present is no desktop's own (Mesa's OpenGL brings it, a bare X
# client does not): it is bundled, over the system's libxcb.
wrong="$(tr ' ' '\n' <<<"$bundle" | grep -E "$system_re" | grep -vx 'libxcb-present\.so\.0' | xargs || true)"
no_runpath=""
for lib in $bundle; do
  # shellcheck disable=SC2016
  [ "$(patchelf --print-rpath "$folder/lib/$lib")" = '$ORIGIN' ] || no_runpath+=" $lib"
done
if [[ " $bundle " != *" libSDL2-2.0.so.0 "* ]]; then
  failure "lib/ has no libSDL2-2.0.so.0: $bundle"
elif [ -n "$wrong" ]; then
  failure "lib/ holds the system's $wrong"
elif [ -n "$no_runpath" ]; then
  failure "lib/:$no_runpath without RUNPATH \$ORIGIN"
else
  pass "lib/ holds libSDL2 and $(($(wc -w <<<"$bundle") - 1)) more, each with RUNPATH \$ORIGIN, none of the system's"
fi
# Each bundled library's licence, from its Debian package.
if [ "$(find "$folder/licences" -name '*.txt' | wc -l)" -ge 10 ] && [ -s "$folder/LICENSE.SDL2.txt" ] &&
  grep -q 'zlib' "$folder/LICENSE.SDL2.txt"; then
  pass "LICENSE.SDL2.txt and $(find "$folder/licences" -name '*.txt' | wc -l) licences of the bundled packages"
else
  failure "the bundled libraries' licences: $(names "$folder/licences")"
fi
# The C library it needs: the newest GLIBC_ symbol version of any ELF file in
# the folder; the launcher and the README must say the same.
elves=()
while IFS= read -r -d '' f; do
  if [ "$(head -c 4 "$f" | tr -d '\0')" = $'\x7fELF' ]; then elves+=("$f"); fi
done < <(find "$folder" -type f -print0)
glibc_min="$(objdump -T "${elves[@]}" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' |
  sort -uV | tail -n 1)"
echo "ELF files: ${elves[*]#"$folder/"}; newest C library symbol: GLIBC_$glibc_min"
# Ubuntu 22.04's glibc; only the C library of the build machine may raise it.
GLIBC_MAX=2.35
if [ "$(printf '%s\n' "$glibc_min" "$GLIBC_MAX" | sort -V | tail -n 1)" = "$GLIBC_MAX" ]; then
  pass "the folder needs glibc $glibc_min, at most $GLIBC_MAX"
else
  failure "the folder needs glibc $glibc_min, above $GLIBC_MAX"
fi
if grep -qx "need=$glibc_min" "$folder/kestrova" && grep -q "(glibc) $glibc_min or later" "$folder/README.txt"; then
  pass "the launcher and README.txt name glibc $glibc_min"
else
  failure "the launcher or README.txt do not name glibc $glibc_min"
fi

# SDL in the game opens Wayland's libraries and OpenGL itself: played on a
# headless sway of this machine, with no Xwayland (the roots have neither).
step "the tarball's game on Wayland"
if bash "$ROOT/tests/display/wayland_game.sh" "$game" "$ROOT/tests/display/bad_start.sh" \
  >"$work/wayland.log" 2>&1; then
  pass "on a headless sway: the title, a round, Escape, signals, the compositor gone"
else
  sed 's/^/  /' "$work/wayland.log"
  failure "the tarball's game on Wayland"
fi

# --- The roots ----------------------------------------------------------------
MIRROR="$(bash "$ROOT/tools/debian_mirror.sh")"
echo "mirror: $MIRROR"
mkdir -p "$CACHE"
cached() {  # RELEASE: the cached root's tarball, named after what it holds
  local key
  key="$(echo "$1 $ROOT_PACKAGES $MIRROR" | sha256sum | cut -c1-12)"
  echo "$CACHE/$1-minbase-$key.tar.gz"
}
# A release that has left the mirror lives on at archive.debian.org.
ARCHIVE=http://archive.debian.org/debian
make_cached_root() {  # RELEASE
  local release=$1 tmp="$work/debootstrap-$1" mirror
  for mirror in "$MIRROR" "$ARCHIVE"; do
    echo "debootstrap $release from $mirror"
    rm -rf "$tmp"
    # A mirror that stops answering fails the run rather than hanging it.
    if timeout 900 debootstrap --variant=minbase --include="$ROOT_PACKAGES" "$release" "$tmp" "$mirror"; then
      break
    fi
    [ "$mirror" != "$ARCHIVE" ] || return 1
  done
  chroot "$tmp" apt-get clean &&
    tar -C "$tmp" --numeric-owner -czf "$(cached "$release").part" . &&
    mv "$(cached "$release").part" "$(cached "$release")" &&
    rm -rf "$tmp"
}
step "the roots (cached in $CACHE)"
# One maker at a time for the cache; the missing roots are made side by side.
exec 9>"$CACHE/lock"
flock 9
pids=()
for release in "${RELEASES[@]}"; do
  if [ -f "$(cached "$release")" ]; then
    echo "$release: cached, $(cached "$release")"
  else
    echo "$release: making it with debootstrap from $MIRROR"
    make_cached_root "$release" >"$work/debootstrap-$release.log" 2>&1 &
    pids+=("$!:$release")
  fi
done
made=1
for entry in "${pids[@]}"; do
  if ! wait "${entry%%:*}"; then
    tail -n 20 "$work/debootstrap-${entry#*:}.log"
    failure "debootstrap ${entry#*:} from $MIRROR or $ARCHIVE"
    made=0
  fi
done
flock -u 9
[ "$made" = 1 ] || { tally; exit 1; }

new_root() {  # RELEASE NAME: a fresh copy of the cached root at $work/NAME
  rm -rf "${work:?}/$2"
  mkdir "$work/$2"
  tar -xzf "$(cached "$1")" -C "$work/$2"
}
# in_root ROOT [--user] COMMAND...: COMMAND in ROOT with /proc and this
# machine's X socket, as the user nobody with --user, with a clean environment
# but DISPLAY, WAYLAND_DISPLAY and XDG_RUNTIME_DIR where they are set. The
# mounts are private to it and end with it.
cat >"$work/in_root" <<'IN_ROOT'
#!/bin/bash
set -euo pipefail
root=$1
shift
user=()
if [ "$1" = --user ]; then
  user=(--userspec=65534:65534)
  shift
fi
env=(HOME=/tmp PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin:/usr/games LANG=C.UTF-8)
for name in DISPLAY WAYLAND_DISPLAY XDG_RUNTIME_DIR DEBIAN_FRONTEND; do
  if [ -n "${!name+set}" ]; then env+=("$name=${!name}"); fi
done
exec unshare --mount --propagation private -- bash -c '
  set -e
  root=$1
  mount -t proc proc "$root/proc"
  mkdir -p "$root/tmp/.X11-unix"
  if [ -d /tmp/.X11-unix ]; then mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"; fi
  shift
  exec chroot "$@"' _ "$root" "${user[@]}" "$root" /usr/bin/env -i "${env[@]}" "$@"
IN_ROOT
chmod 755 "$work/in_root"
# A program for xvfb_game.sh, which starts it with DISPLAY set and no arguments.
player() {  # NAME ROOT COMMAND: prints the path of the script that plays it
  printf '#!/bin/bash\nexec %q %q --user %q\n' "$work/in_root" "$2" "$3" >"$work/play-$1"
  chmod 755 "$work/play-$1"
  echo "$work/play-$1"
}
# one_line NAME EXPECTED COMMAND...: COMMAND must exit 1 with EXPECTED as the
# one line of stderr (a pattern for grep -x when it starts with ~), nothing
# on stdout.
one_line() {
  local name=$1 expected=$2
  shift 2
  local status=0
  timeout 30 "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
  local err
  err="$(cat "$work/err")"
  if [ "$status" != 1 ]; then
    failure "$name: status $status, not 1; stderr: $err"
  elif [ "$(wc -l <"$work/err")" != 1 ]; then
    failure "$name: not one line on stderr: $err"
  elif [ -s "$work/out" ]; then
    failure "$name: output on stdout: $(cat "$work/out")"
  elif [[ $expected == "~"* ]] && ! grep -qx -- "${expected#"~"}" "$work/err"; then
    failure "$name: the line is
  $err
not like
  ${expected#"~"}"
  elif [[ $expected != "~"* ]] && [ "$err" != "$expected" ]; then
    failure "$name: the line is
  $err
not
  $expected"
  else
    pass "$name: status 1, \"$err\""
  fi
}
unpack_in() {  # ROOT FOLDER: the tarball unpacked by the root's own tar into FOLDER
  mkdir -p "$1$2"
  cp "$TARBALL" "$1/tmp/"
  chroot "$1" tar -xzf "/tmp/${TARBALL##*/}" -C "$2"
}
see_readme="see README.txt in /opt/kestrova-$VERSION"

# --- The tarball in each root --------------------------------------------------
for release in "${RELEASES[@]}"; do
  step "Debian ${NUMBER[$release]} ($release): the tarball"
  new_root "$release" "$release"
  root="$work/$release"
  unpack_in "$root" /opt
  have="$(chroot "$root" getconf GNU_LIBC_VERSION)"
  have=${have#glibc }
  echo "$release: glibc $have"
  case "${EXPECT[$release]}" in
    plays)
      # The root's own loader finds every bundled library in lib/, the rest
      # in the root, and nothing missing.
      chroot "$root" /lib64/ld-linux-x86-64.so.2 --list "/opt/kestrova-$VERSION/bin/kestrova" >"$work/ldd" 2>&1 || true
      outside="$(for lib in $bundle; do
        grep -q "^[[:space:]]*$lib => /opt/kestrova-$VERSION/bin/../lib/$lib " "$work/ldd" || echo "$lib"
      done | xargs)"
      if grep -q 'not found' "$work/ldd"; then
        failure "Debian ${NUMBER[$release]}: the loader misses $(grep 'not found' "$work/ldd" | xargs)"
      elif [ -n "$outside" ]; then
        failure "Debian ${NUMBER[$release]}: not loaded from lib/: $outside"
      else
        pass "Debian ${NUMBER[$release]}: the loader takes all $(wc -w <<<"$bundle") of lib/ from the folder, the rest ($(grep -c '=> /[ul]' "$work/ldd" || true)) from the system"
      fi
      if bash "$ROOT/tests/display/xvfb_game.sh" "$(player "$release" "$root" "/opt/kestrova-$VERSION/kestrova")" \
        >"$work/game.log" 2>&1; then
        pass "Debian ${NUMBER[$release]}: the title, Space starts a round whose lines move, Escape exits 0"
      else
        sed 's/^/  /' "$work/game.log"
        failure "Debian ${NUMBER[$release]}: the game did not play"
      fi
      ;;
    too-old)
      one_line "Debian ${NUMBER[$release]} (glibc $have)" \
        "kestrova: this system's C library is glibc $have; Kestrova needs glibc $glibc_min or later; $see_readme" \
        env DISPLAY=:0 "$work/in_root" "$root" --user "/opt/kestrova-$VERSION/kestrova"
      ;;
  esac
done

# --- Debian 12 root: what may be missing, and the menu entry --------------------
root="$work/bookworm"
step "Debian 12: the display libraries hidden"
libdir="$root/usr/lib/x86_64-linux-gnu"
# The system's libraries, not the folder's: hidden in the root, each gives
# the launcher's line, naming the Debian package to install.
declare -A PACKAGE_OF=([libX11.so.6]=libx11-6 [libXext.so.6]=libxext6 [libwayland-client.so.0]=libwayland-client0
  [libgbm.so.1]=libgbm1)
for lib in libX11.so.6 libXext.so.6 libwayland-client.so.0 libgbm.so.1; do
  mkdir -p "$work/hidden"
  mv "$libdir/$lib"* "$work/hidden/"
  one_line "without the system's $lib" \
    "kestrova: this system lacks the display libraries $lib (Debian and Ubuntu: ${PACKAGE_OF[$lib]}); $see_readme" \
    env DISPLAY=:0 "$work/in_root" "$root" --user "/opt/kestrova-$VERSION/kestrova"
  mv "$work/hidden/"* "$libdir/"
done
# A file of the folder's lib/ gone: the launcher says to unpack it afresh.
mv "$root/opt/kestrova-$VERSION/lib/libSDL2-2.0.so.0" "$work/hidden/"
one_line "without the folder's lib/libSDL2-2.0.so.0" \
  "kestrova: the library libSDL2-2.0.so.0 is missing or cannot be loaded; unpack the tarball afresh; $see_readme" \
  env DISPLAY=:0 "$work/in_root" "$root" --user "/opt/kestrova-$VERSION/kestrova"
mv "$work/hidden/libSDL2-2.0.so.0" "$root/opt/kestrova-$VERSION/lib/"

step "Debian 12: unpacked under a folder name with a space, and the menu entry"
spaced="/opt/Our \"Games\" \$HOME"
unpack_in "$root" "$spaced"
launcher="$spaced/kestrova-$VERSION/kestrova"
# Started by its full path from elsewhere, it finds its game: the game's own
# line, as there is no display.
one_line "started as \"$launcher\" with no display" "~kestrova: cannot open the display: .*" \
  env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR "$work/in_root" "$root" --user "$launcher"
home="$root/tmp/home"
mkdir -p "$home"
chown 65534:65534 "$home"
menu_log="$work/menu.log"
if "$work/in_root" "$root" --user /usr/bin/env HOME=/tmp/home \
  "$spaced/kestrova-$VERSION/install-menu-entry" >"$menu_log" 2>&1; then
  entry="$home/.local/share/applications/kestrova-portable.desktop"
  exec_line="$(grep '^Exec=' "$entry" 2>/dev/null || true)"
  icons="$(cd "$home/.local/share" && find icons -name 'kestrova-portable.png' | sort | xargs)"
  expected_icons="$(for s in 128 16 256 32 48 64; do printf 'icons/hicolor/%sx%s/apps/kestrova-portable.png ' "$s" "$s"; done)"
  # The path quoted, its quotes and dollar sign escaped, each backslash doubled as a string.
  # shellcheck disable=SC2016
  expected_exec='Exec="/opt/Our \\"Games\\" \\$HOME/kestrova-'"$VERSION"'/kestrova"'
  if [ "$exec_line" != "$expected_exec" ]; then
    failure "menu entry: $exec_line, not $expected_exec"
  elif [ "$icons" != "${expected_icons% }" ]; then
    failure "menu entry: the icons are $icons"
  elif command -v desktop-file-validate >/dev/null && ! desktop-file-validate "$entry"; then
    failure "menu entry: desktop-file-validate"
  else
    pass "install-menu-entry: $exec_line and six icons under ~/.local/share"
  fi
  # What the menu runs: the Exec line's one argument, unescaped as the menu does.
  arg="$(sed -e 's/^Exec="//' -e 's/"$//' -e 's/\\\\/\\/g' -e 's/\\\(.\)/\1/g' <<<"$exec_line")"
  if [ "$arg" = "$launcher" ]; then
    pass "the menu entry runs $arg"
  else
    failure "the menu entry runs $arg, not $launcher"
  fi
  "$work/in_root" "$root" --user /usr/bin/env HOME=/tmp/home \
    "$spaced/kestrova-$VERSION/install-menu-entry" --remove >>"$menu_log" 2>&1 ||
    failure "install-menu-entry --remove: $(cat "$menu_log")"
  left="$(find "$home" -iname '*kestrova*' -printf '%p ')"
  if [ -z "$left" ]; then
    pass "install-menu-entry --remove leaves no file of ours"
  else
    failure "install-menu-entry --remove left $left"
  fi
else
  failure "install-menu-entry: $(cat "$menu_log")"
fi

# --- The .deb built here, on Debian 13 -------------------------------------------
step "Debian 13: the .deb installed with apt, played, removed"
new_root trixie trixie-deb
root="$work/trixie-deb"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$DEB" "$root/tmp/"
export DEBIAN_FRONTEND=noninteractive
if timeout 600 "$work/in_root" "$root" apt-get update >"$work/apt.log" 2>&1 &&
  timeout 600 "$work/in_root" "$root" apt-get install -y --no-install-recommends "/tmp/${DEB##*/}" >>"$work/apt.log" 2>&1; then
  pass "apt installs ${DEB##*/} on Debian 13, with $(grep -c '^Setting up' "$work/apt.log") packages set up"
  # shellcheck disable=SC2016
  echo "Debian 13's SDL2: $(chroot "$root" dpkg-query -W -f='${Package} ${Version}, from ${source:Package}' libsdl2-2.0-0)"
  files="$(chroot "$root" dpkg-query -L kestrova | while read -r f; do
    if [ -f "$root$f" ]; then echo "$f"; fi
  done)"
  if bash "$ROOT/tests/display/xvfb_game.sh" "$(player trixie-deb "$root" /usr/games/kestrova)" \
    >"$work/game.log" 2>&1; then
    pass "Debian 13: the .deb's /usr/games/kestrova plays"
  else
    sed 's/^/  /' "$work/game.log"
    failure "Debian 13: the .deb's game did not play"
  fi
  if "$work/in_root" "$root" apt-get remove -y kestrova >>"$work/apt.log" 2>&1 &&
    "$work/in_root" "$root" dpkg --purge kestrova >>"$work/apt.log" 2>&1; then
    left=""
    for f in $files; do [ ! -e "$root$f" ] || left+=" $f"; done
    left+="$(cd "$root" && find usr etc var -iname '*kestrova*' -printf ' /%p')"
    # shellcheck disable=SC2016
    if chroot "$root" dpkg-query -W -f='${Status}' kestrova 2>/dev/null | grep -q installed; then
      failure "dpkg still lists kestrova after it was purged"
    elif [ -n "$left" ]; then
      failure "left after apt-get remove and dpkg --purge:$left"
    else
      pass "apt-get remove and dpkg --purge leave none of its $(wc -w <<<"$files") files, nothing named kestrova"
    fi
  else
    tail -n 20 "$work/apt.log"
    failure "apt-get remove kestrova, dpkg --purge kestrova"
  fi
else
  tail -n 30 "$work/apt.log"
  failure "apt-get install ${DEB##*/} on Debian 13"
fi

step "done"
tally
[ "$failed" = 0 ]
