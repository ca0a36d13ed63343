#!/usr/bin/env bash
# The Windows packages as a player gets them, under Wine in a fresh prefix:
# kestrova.exe carries the icon and the version; the installer runs silently
# for the user alone, the installed game shows its title screen, plays and
# ends on Escape with status 0, the Start-menu shortcut and the uninstall
# entry are there, and the silent uninstaller takes away all of it; the zip
# holds the game, the licence and a README, and its game runs the same way.
#
#   tools/windows_install_test.sh OUT_DIR VERSION    (tools/package_test.sh runs it)
#
# Debian's NSIS writes 32-bit installers: Wine runs them with wine32 (i386).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$(cd "${1:?usage: windows_install_test.sh OUT_DIR VERSION}" && pwd)"
VERSION="${2:?usage: windows_install_test.sh OUT_DIR VERSION}"
SETUP="$OUT/kestrova-$VERSION-windows-x64-setup.exe"
ZIP="$OUT/kestrova-$VERSION-windows-x64.zip"
ICON="$ROOT/packaging/icons/kestrova.ico"
START=$SECONDS
step() { echo "== $* ($((SECONDS - START)) s)"; }
fail() { echo "windows_install_test: FAIL: $*" >&2; exit 1; }
for tool in wine wineserver wineboot wrestool icotool convert x86_64-w64-mingw32-windres cmake; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
{ [ -f "$SETUP" ] && [ -f "$ZIP" ]; } || fail "no $SETUP or $ZIP: run tools/package.sh first"

work=$(mktemp -d)
# A prefix and a home of the test's own: Wine links the prefix's user folders
# into HOME, and no menu entries reach the desktop's menu.
export HOME="$work/home"
export WINEPREFIX="$work/prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$HOME"
cleanup() {
  local status=$?
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- The exe's resources, read back ----------------------------------------
check_resources() {  # EXE: the six icons of kestrova.ico and the version
  local exe=$1 what=$2 dir
  dir=$(mktemp -d "$work/res.XXXX")
  wrestool -x --type=14 --name=1 "$exe" >"$dir/group.ico" 2>/dev/null ||
    fail "$what: no icon group 1 (wrestool)"
  local sizes
  sizes="$(icotool -l "$dir/group.ico" | sed -n 's/.*--width=\([0-9]*\) --height=\([0-9]*\).*/\1x\2/p' | xargs)"
  [ "$sizes" = "16x16 32x32 48x48 64x64 128x128 256x256" ] || fail "$what: icon sizes are '$sizes'"
  # Entry for entry the committed icon's pixels.
  mkdir "$dir/a" "$dir/b"
  icotool -x -o "$dir/a" "$dir/group.ico"
  icotool -x -o "$dir/b" "$ICON"
  local a b
  for a in "$dir"/a/*.png; do
    b="$dir/b/kestrova_${a##*/group_}"
    [ -f "$b" ] || fail "$what: ${a##*/} has no counterpart in kestrova.ico"
    [ "$(convert "$a" rgba:- | md5sum)" = "$(convert "$b" rgba:- | md5sum)" ] ||
      fail "$what: icon ${a##*/} is not kestrova.ico's"
  done
  # The version resource, decompiled.
  x86_64-w64-mingw32-windres -i "$exe" -O rc >"$dir/res.rc" 2>/dev/null || fail "$what: windres cannot read it"
  local quad="${VERSION//./, }"
  while [ "$(tr -cd , <<<"$quad" | wc -c)" -lt 3 ]; do quad="$quad, 0"; done
  grep -qx " FILEVERSION $quad" "$dir/res.rc" || fail "$what: FILEVERSION is not $quad"
  grep -qx " PRODUCTVERSION $quad" "$dir/res.rc" || fail "$what: PRODUCTVERSION is not $quad"
  local key value
  for key in "ProductName|Kestrova" "ProductVersion|$VERSION" "FileVersion|$VERSION" \
             "FileDescription|Kestrova: A single-screen arcade reflex game" \
             "OriginalFilename|kestrova.exe"; do
    value="${key#*|}"
    key="${key%%|*}"
    grep -qF "VALUE \"$key\", \"$value\"" "$dir/res.rc" ||
      fail "$what: $key is not \"$value\": $(grep -F "\"$key\"" "$dir/res.rc")"
  done
  echo "$what: six icons, version $VERSION"
}

# The game on an Xvfb of its own, through Wine: the same checks as the
# native game. Wine's desktop keeps the display it first met, so the server
# starts afresh for each display.
play() {  # EXE
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  printf '#!/bin/sh\nexec wine "%s"\n' "$1" >"$work/play.sh"
  chmod +x "$work/play.sh"
  ESCAPE_TENTHS=50 bash "$ROOT/tests/display/xvfb_game.sh" "$work/play.sh" || fail "$1 under Wine"
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}

step "a fresh Wine prefix"
timeout 300 wineboot --init >"$work/wineboot.log" 2>&1 || fail "wineboot: $(cat "$work/wineboot.log")"
wineserver -w
users="$WINEPREFIX/drive_c/users"
# Every file of the prefix's drive and registry values of ours, before and after.
snapshot() {
  (cd "$WINEPREFIX/drive_c" && find . -path './windows' -prune -o -print | sort)
}
snapshot >"$work/before"

step "the installer, silently (/S)"
[ "$(od -An -tx1 -j0 -N2 "$SETUP" | xargs)" = "4d 5a" ] || fail "the installer is not an .exe"
status=0
timeout 120 wine "$SETUP" /S || status=$?
wineserver -w
[ "$status" = 0 ] || fail "the installer: exit status $status"
dir="$(find "$users" -path '*/AppData/Local/Programs/Kestrova' -type d)"
[ -n "$dir" ] || fail "nothing installed under AppData/Local/Programs/Kestrova"
installed="$(find "$dir" -mindepth 1 -maxdepth 1 -printf '%f\n' | LC_ALL=C sort | xargs)"
[ "$installed" = "LICENSE.txt README.txt kestrova.exe uninstall.exe" ] || fail "installed: $installed"
# Per user: nothing in Program Files, no machine-wide registry key.
find "$WINEPREFIX/drive_c/Program Files" "$WINEPREFIX/drive_c/Program Files (x86)" -iname '*kestrova*' |
  grep -q . && fail "files in Program Files"
grep -qi kestrova "$WINEPREFIX/system.reg" && fail "a machine-wide registry entry"
link="$(find "$users" -path '*/Start Menu/Programs/Kestrova.lnk')"
[ -n "$link" ] || fail "no Start-menu shortcut Kestrova.lnk"
strings -a "$link" | grep -qF 'AppData\Local\Programs\Kestrova\kestrova.exe' ||
  fail "the shortcut does not point at the installed kestrova.exe"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrova'
reg="$(wine reg query "$key" 2>/dev/null | tr -d '\r')" || fail "no uninstall entry $key"
grep -qE "^ +DisplayVersion +REG_SZ +$VERSION\$" <<<"$reg" || fail "uninstall entry: not version $VERSION: $reg"
grep -qE '^ +UninstallString +REG_SZ +".*\\uninstall.exe"$' <<<"$reg" || fail "uninstall entry: no UninstallString"
echo "installed in ${dir#"$WINEPREFIX"/}: $installed; shortcut and uninstall entry"

check_resources "$dir/kestrova.exe" "installed kestrova.exe"

step "the installed game under Wine on Xvfb"
play "$dir/kestrova.exe"

step "the uninstaller, silently (/S)"
status=0
timeout 120 wine "$dir/uninstall.exe" /S || status=$?
# It runs from a copy of itself in TEMP so that it can delete itself: wait for it.
wineserver -w
[ "$status" = 0 ] || fail "the uninstaller: exit status $status"
# That copy asks Windows to delete it at the next restart, as NSIS does: restart.
timeout 120 wineboot --restart >/dev/null 2>&1 || fail "wineboot --restart"
wineserver -w
[ ! -e "$dir" ] || fail "left behind: $(find "$dir" -mindepth 1 -maxdepth 1 -printf '%f ')"
[ ! -e "$link" ] || fail "the shortcut is still there"
wine reg query "$key" >/dev/null 2>&1 && fail "the uninstall entry is still there"
snapshot >"$work/after"
# What stays is the copy's folder in TEMP, empty: Wine (like Windows) takes
# the pending deletions in an order that finds it still full.
left="$(comm -13 "$work/before" "$work/after")"
while read -r path; do
  [ -n "$path" ] || continue
  if [[ $path == ./users/*/Temp/~nsu*.tmp ]] && [ -z "$(ls -A "$WINEPREFIX/drive_c/$path")" ]; then
    echo "note: the uninstaller's own empty working folder stays in TEMP: $path"
    continue
  fi
  fail "left behind: $path"
done <<<"$left"
echo "nothing of kestrova is left"

step "the zip"
mkdir "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$ZIP") || fail "the zip does not unpack"
contents="$(cd "$work/zip" && find . -type f | sort | xargs)"
top="./kestrova-$VERSION-windows-x64"
[ "$contents" = "$top/LICENSE.txt $top/README.txt $top/kestrova.exe" ] || fail "the zip holds: $contents"
cmp -s "$work/zip/$top/LICENSE.txt" <(sed 's/$/\r/' "$ROOT/LICENSE") ||
  fail "LICENSE.txt is not LICENSE in Windows line ends"
head -n1 "$work/zip/$top/README.txt" | grep -q "^Kestrova $VERSION"$'\r'"\$" || fail "README.txt: not version $VERSION"
check_resources "$work/zip/$top/kestrova.exe" "the zip's kestrova.exe"
play "$work/zip/$top/kestrova.exe"

step "Windows packages passed"
