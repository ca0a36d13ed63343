#!/usr/bin/env bash
# Builds the packages (tools/package.sh) and tests them as a player gets
# them. The .deb: lintian, the desktop entry and AppStream validators, its
# contents and version; then installed for real with dpkg, the installed game
# played on an Xvfb of its own, its manual page found, and removed and purged
# without a file left behind. The Windows zip and installer:
# tools/windows_install_test.sh, under Wine.
#
#   tools/package_test.sh [--build-dir DIR] [--no-windows]
#
# Installing needs root (CI runs as root): another user installs through
# sudo, without a password; where that is not there the install part is
# skipped, and says so.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DIR="$ROOT/build-package"
WINDOWS=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) DIR="$2"; shift 2 ;;
    --no-windows) WINDOWS=0; shift ;;
    *) echo "usage: $0 [--build-dir DIR] [--no-windows]" >&2; exit 2 ;;
  esac
done
START=$SECONDS
step() { echo "== $* ($((SECONDS - START)) s)"; }
fail() { echo "package_test: FAIL: $*" >&2; exit 1; }
for tool in lintian desktop-file-validate appstreamcli dpkg-deb man identify; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done

step "building the packages"
bash "$ROOT/tools/package.sh" "$DIR"
OUT="$(cd "$DIR/out" && pwd)"
VERSION="$(sed -n 's/^project(Kestrova VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"
[ -n "$VERSION" ] || fail "no VERSION in project() of CMakeLists.txt"
echo "version $VERSION"

# Exactly these, with the version in every name.
expected_names="kestrova-$VERSION-linux-x86_64.tar.gz
kestrova-$VERSION-windows-x64-setup.exe
kestrova-$VERSION-windows-x64.zip
kestrova_${VERSION}_amd64.deb"
names="$(cd "$OUT" && ls)"
[ "$names" = "$expected_names" ] || fail "the packages are
$names
not
$expected_names"
DEB="$OUT/kestrova_${VERSION}_amd64.deb"

# dpkg runs as root: directly, or through sudo for a user who has it.
as_root=()
if [ "$(id -u)" -ne 0 ] && sudo -n true 2>/dev/null; then as_root=(sudo -n); fi

work=$(mktemp -d)
chmod 755 "$work"
installed=0
cleanup() {
  local status=$?
  if [ "$installed" = 1 ]; then "${as_root[@]}" dpkg --purge kestrova >/dev/null 2>&1 || true; fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- The .deb as built ------------------------------------------------------
step "lintian"
# Errors and warnings fail; informational and pedantic tags are shown.
status=0
lintian --fail-on error,warning --pedantic --display-info --tag-display-limit 0 "$DEB" \
  >"$work/lintian" 2>&1 || status=$?
grep -v "running with root privileges" "$work/lintian" || true
[ "$status" = 0 ] || fail "lintian: errors or warnings (status $status)"
echo "lintian: no errors, no warnings"

step "the package's fields and files"
field() { dpkg-deb -f "$DEB" "$1"; }
[ "$(field Package)" = kestrova ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$VERSION" ] || fail "Version: $(field Version), not $VERSION"
[ "$(field Section)" = games ] || fail "Section: $(field Section)"
# Computed by dpkg-shlibdeps from what the binary links.
depends="$(field Depends)"
for lib in libc6 libsdl2-2.0-0 libstdc++6; do
  grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
dpkg-deb -x "$DEB" "$work/root"
files="$(cd "$work/root" && find . -type f -o -type l | sed 's/^\.//' | sort)"
expected_files="$(printf '%s\n' /usr/games/kestrova /usr/share/applications/kestrova.desktop \
  /usr/share/doc/kestrova/changelog.gz /usr/share/doc/kestrova/copyright \
  /usr/share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/kestrova.png \
  /usr/share/man/man6/kestrova.6.gz /usr/share/metainfo/org.example.kestrova.metainfo.xml | sort)"
[ "$files" = "$expected_files" ] || fail "the package holds
$files
not
$expected_files"
for size in 16 32 48 64 128 256; do
  got="$(identify -format '%wx%h' "$work/root/usr/share/icons/hicolor/${size}x${size}/apps/kestrova.png")"
  [ "$got" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $got"
done
cmp -s "$work/root/usr/share/doc/kestrova/copyright" /dev/null && fail "empty copyright"
grep -q "^License: Expat" "$work/root/usr/share/doc/kestrova/copyright" || fail "copyright names no licence"
grep -qF "$(sed -n 5p "$ROOT/LICENSE")" "$work/root/usr/share/doc/kestrova/copyright" ||
  fail "copyright lacks the text of LICENSE"
desktop="$work/root/usr/share/applications/kestrova.desktop"
grep -qx "Categories=Game;ArcadeGame;" "$desktop" || fail "desktop entry: not Game;ArcadeGame;"
grep -qx "Icon=kestrova" "$desktop" || fail "desktop entry: no Icon=kestrova"
metainfo="$work/root/usr/share/metainfo/org.example.kestrova.metainfo.xml"
grep -q "<release version=\"$VERSION\"" "$metainfo" || fail "AppStream: no release $VERSION"
grep -q '<content_rating type="oars-1.1"' "$metainfo" || fail "AppStream: no OARS rating"
grep -q "^\.TH KESTROVA 6 .*\"Kestrova $VERSION\"" <<<"$(zcat "$work/root/usr/share/man/man6/kestrova.6.gz")" ||
  fail "manual page: not version $VERSION"
grep -q "^kestrova ($VERSION)" <<<"$(zcat "$work/root/usr/share/doc/kestrova/changelog.gz" | sed -n 1p)" ||
  fail "changelog: not version $VERSION"

step "desktop-file-validate and appstreamcli"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate"
# The record, the desktop entry and the icons together, as software centres read them.
appstreamcli validate-tree --no-net "$work/root" || fail "appstreamcli validate-tree"

# --- Installed for real -----------------------------------------------------
if [ "$(id -u)" -ne 0 ] && [ ${#as_root[@]} -eq 0 ]; then
  echo "package_test: SKIPPED installing the .deb: that needs root or sudo without a password"
else
  if dpkg-query -W -f='${Status}' kestrova 2>/dev/null | grep -q "installed"; then
    fail "a kestrova package is installed already; remove it first (dpkg --purge kestrova)"
  fi
  # Files named after the game anywhere dpkg puts things, before and after;
  # as root, who sees into every folder (a user's find stops with an error).
  ours() {
    "${as_root[@]}" find /usr /etc /var /opt -xdev \( -path /var/tmp -o -path /var/cache/apt \) -prune -o \
      -iname '*kestrova*' -print 2>/dev/null | sort
  }
  ours >"$work/before"
  # Directories of the package that exist already, and may stay.
  (cd "$work/root" && find . -type d | sed 's/^\.//') | while read -r d; do
    if [ -n "$d" ] && [ -d "$d" ]; then echo "$d"; fi
  done >"$work/dirs-before"

  # A minimal image may tell dpkg to leave manual pages or documentation out
  # (path-exclude in /etc/dpkg/dpkg.cfg.d). Then those files are put back
  # with --path-include for this test, and the test says so.
  include=()
  excludes="$(grep -hs '^path-exclude' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/* | sed 's/^path-exclude[= ]*//' || true)"
  while read -r file; do
    for pattern in $excludes; do
      # shellcheck disable=SC2053
      if [[ $file == $pattern ]]; then
        echo "note: this system's dpkg configuration excludes $file ($pattern); included for the test"
        include+=("--path-include=$file")
        break
      fi
    done
  done <<<"$files"

  dpkg_locked() {  # dpkg waits for no one: retry while another dpkg or apt holds the lock
    for _ in $(seq 60); do
      if "${as_root[@]}" dpkg "$@" >"$work/dpkg.log" 2>&1; then return 0; fi
      grep -q "lock" "$work/dpkg.log" || { cat "$work/dpkg.log"; return 1; }
      sleep 2
    done
    cat "$work/dpkg.log"
    return 1
  }

  step "dpkg -i"
  installed=1
  dpkg_locked "${include[@]}" -i "$DEB" || fail "dpkg -i"
  [ "$(dpkg-query -W -f='${Status} ${Version}' kestrova)" = "install ok installed $VERSION" ] ||
    fail "dpkg does not list kestrova $VERSION as installed"
  for f in $files; do [ -e "$f" ] || fail "$f is not installed"; done
  # A player's PATH has /usr/games; the desktop entry runs "kestrova" through it.
  [ "$(PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games command -v kestrova)" = \
    /usr/games/kestrova ] || fail "kestrova is not /usr/games/kestrova on a player's PATH"

  step "the installed game on Xvfb"
  bash "$ROOT/tests/display/xvfb_game.sh" /usr/games/kestrova || fail "the installed /usr/games/kestrova"

  step "man -w kestrova"
  page="$(env -u MANPATH man -w kestrova)" || fail "man -w kestrova finds no page"
  [ "$page" = /usr/share/man/man6/kestrova.6.gz ] || fail "man -w kestrova: $page"
  # Read with -l: "man 6 kestrova" as root would leave a formatted copy in
  # /var/cache/man, which is man-db's (its daily job clears it), not ours.
  text="$(env -u MANPATH man -l "$page" 2>&1)" || fail "man -l $page: $text"
  grep -q "takes no options" <<<"$text" || fail "man -l $page: not our page"
  echo "$page"

  step "dpkg -r, then dpkg --purge"
  dpkg_locked -r kestrova || fail "dpkg -r"
  for f in $files; do [ ! -e "$f" ] || fail "$f is still there after dpkg -r"; done
  dpkg_locked --purge kestrova || fail "dpkg --purge"
  installed=0
  ! dpkg-query -W -f='${Status}' kestrova 2>/dev/null | grep -q "installed" ||
    fail "dpkg still knows kestrova after --purge"
  ours >"$work/after"
  if ! cmp -s "$work/before" "$work/after"; then
    fail "files of ours left behind: $(comm -13 "$work/before" "$work/after" | xargs)"
  fi
  (cd "$work/root" && find . -type d | sed 's/^\.//') | while read -r d; do
    if [ -n "$d" ] && [ -d "$d" ] && ! grep -qx "$d" "$work/dirs-before"; then echo "$d"; fi
  done >"$work/dirs-left"
  [ ! -s "$work/dirs-left" ] || fail "folders left behind: $(xargs <"$work/dirs-left")"
  echo "nothing of kestrova is left"
fi

if [ "$WINDOWS" = 1 ]; then
  step "the Windows packages under Wine"
  bash "$ROOT/tools/windows_install_test.sh" "$OUT" "$VERSION"
fi
step "package tests passed"
# For the stage's tally: these checks stop at the first failure, so they count
# as one.
echo "tally: 1 passed, 0 failed"
