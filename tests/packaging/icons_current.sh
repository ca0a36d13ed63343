#!/usr/bin/env bash
# The committed icons are what draw_icon draws now: each file byte for byte,
# and the .ico holds every size, read back by icoutils.
#   icons_current.sh PATH/TO/draw_icon PATH/TO/packaging/icons
set -euo pipefail
tool=${1:?usage: icons_current.sh DRAW_ICON ICON_DIR}
committed=${2:?usage: icons_current.sh DRAW_ICON ICON_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for program in icotool convert; do
  command -v "$program" >/dev/null || fail "$program is not installed (icoutils, imagemagick)"
done

"$tool" "$work" >/dev/null || fail "draw_icon failed"
sizes="16 32 48 64 128 256"
for name in $(for s in $sizes; do echo "kestrova-$s.png"; done) kestrova.ico; do
  [ -f "$work/$name" ] || fail "draw_icon no longer writes $name"
  [ -f "$committed/$name" ] || fail "$name is not committed"
  cmp -s "$work/$name" "$committed/$name" ||
    fail "$name differs from what draw_icon draws now; run: draw_icon packaging/icons"
done
extra=$(find "$committed" -mindepth 1 -maxdepth 1 -printf '%f\n' |
  grep -vxE 'kestrova-(16|32|48|64|128|256)\.png|kestrova\.ico' || true)
[ -z "$extra" ] || fail "files in $committed that draw_icon does not write: $extra"

listed=$(icotool -l "$committed/kestrova.ico" | sed -n 's/.*--width=\([0-9]*\) --height=\([0-9]*\) --bit-depth=32.*/\1x\2/p' | xargs)
[ "$listed" = "16x16 32x32 48x48 64x64 128x128 256x256" ] ||
  fail "kestrova.ico holds '$listed', not the six sizes at 32 bits"
# Each entry decodes to the same pixels as the PNG of its size.
icotool -x -o "$work" "$committed/kestrova.ico" || fail "icotool cannot read kestrova.ico"
for s in $sizes; do
  a=$(convert "$work"/kestrova_*_"${s}x${s}"x32.png -depth 8 rgba:- | md5sum)
  b=$(convert "$committed/kestrova-$s.png" -depth 8 rgba:- | md5sum)
  [ "$a" = "$b" ] || fail "the ${s} px entry of kestrova.ico is not kestrova-$s.png"
done
echo "icons current: $sizes and kestrova.ico"
