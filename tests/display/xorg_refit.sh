#!/usr/bin/env bash
# The real game on an X server of its own with no window manager (Xorg with
# the dummy driver, whose modes xrandr switches as on a real desktop): after
# `xrandr -s 1280x1024`, back to 1920x1080, up to 3840x2160 and back the
# picture covers the new screen again, 4:3 and centred between black bars, within 0.5 s each time
# (the first screenshot begun after that must show it). Space then starts a
# round, and Escape ends the game with status 0.
#
#   xorg_refit.sh PATH/TO/kestrova [--wm openbox]
#
# With --wm the window manager named runs too, and it refits the game's
# full-screen window itself.
#
# Xorg needs root here (the dummy driver needs no device, but the server's
# wrapper lets others start it only from a console): a user runs it through
# sudo.
set -euo pipefail

prog=${1:?usage: xorg_refit.sh PATH/TO/kestrova [--wm openbox]}
wm=
if [ "${2:-}" = --wm ]; then wm=${3:?--wm needs a window manager}; fi
# shellcheck source=tests/display/xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"

# The dummy driver's modes; Virtual is the largest screen. No input devices:
# the server must not take the machine's keyboard (xdotool goes through XTEST).
cat >"$work/xorg.conf" <<'EOF'
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 65536
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1920x1080" 148.50 1920 2008 2052 2200 1080 1084 1089 1125 +hsync +vsync
  Modeline "1280x1024" 108.00 1280 1328 1440 1688 1024 1025 1028 1066 +hsync +vsync
  Modeline "3840x2160" 297.00 3840 4016 4104 4400 2160 2168 2178 2250 +hsync +vsync
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1920x1080" "1280x1024" "3840x2160"
    Virtual 3840 2160
  EndSubSection
EndSection
EOF

start_as_root Xorg -config "$work/xorg.conf" -noreset -nolisten tcp -novtswitch -sharevts \
  -logfile "$work/xorg.log" -displayfd 3
wait_for 100 test -s "$work/display" ||
  fail "Xorg did not start: $(tail -n 5 "$work/server.out" "$work/xorg.log" 2>/dev/null)"
display=":$(head -n 1 "$work/display")"

wm_ready() { DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
if [ -n "$wm" ]; then
  case $wm in
    openbox) DISPLAY=$display openbox --sm-disable >"$work/wm.log" 2>&1 & ;;
    *) echo "unknown window manager $wm" >&2 && exit 2 ;;
  esac
  other_pid=$!
  wait_for 100 wm_ready || fail "$wm did not start: $(tail -n 5 "$work/wm.log")"
fi

# The screen's size and where the picture lies on it: the largest 4:3
# rectangle, centred.
width=0 height=0 pic_x=0 pic_y=0 pic_w=0 pic_h=0
screen_is() {
  width=${1%x*}
  height=${1#*x}
  picture_rect "$width" "$height"
}
shoot() {
  DISPLAY=$display import -window root -depth 8 "rgb:$work/$1.rgb" 2>>"$work/err" &&
    [ "$(stat -c %s "$work/$1.rgb")" -eq $((width * height * 3)) ]
}
pixel() {
  od -An -tu1 -j $((($3 * width + $2) * 3)) -N 3 "$work/$1.rgb" | xargs
}
sx() { echo $((pic_x + (2 * $1 + 1) * pic_w / 1280)); }
sy() { echo $((pic_y + (2 * $1 + 1) * pic_h / 960)); }

# The title's fixed cross yellow out to both sides and both ends, black
# beside it, and the bars black: the picture is where it belongs, whole.
title_fits() {
  shoot title || return 1
  local at
  for at in "$(sx 0) $(sy 239)" "$(sx 639) $(sy 240)" "$(sx 319) $(sy 0)" "$(sx 320) $(sy 479)"; do
    [ "$(pixel title "${at% *}" "${at#* }")" = "255 255 0" ] || return 1
  done
  [ "$(pixel title "$(sx 300)" "$(sy 150)")" = "0 0 0" ] || return 1
  if [ "$pic_x" -gt 0 ]; then
    [ "$(pixel title $((pic_x - 1)) "$(sy 240)")" = "0 0 0" ] || return 1
    [ "$(pixel title $((pic_x + pic_w)) "$(sy 240)")" = "0 0 0" ] || return 1
  fi
  if [ "$pic_y" -gt 0 ]; then
    [ "$(pixel title "$(sx 319)" $((pic_y - 1)))" = "0 0 0" ] || return 1
    [ "$(pixel title "$(sx 319)" $((pic_y + pic_h)))" = "0 0 0" ] || return 1
  fi
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Switches the screen to SIZE and waits for the picture to fit it: every
# screenshot begun up to 0.5 s after the switch may still show the old fit,
# the first one begun after must show the new one.
refit_to() {
  local size=$1 start begun
  DISPLAY=$display xrandr -s "$size" 2>>"$work/err" || fail "xrandr -s $size failed"
  start=$(now_ms)
  screen_is "$size"
  for (( ; ; )); do
    begun=$(now_ms)
    title_fits && break
    [ $((begun - start)) -le 500 ] ||
      fail "no refit to $size $((begun - start)) ms after xrandr (at $(sx 0),$(sy 239): $(pixel title "$(sx 0)" "$(sy 239)"))"
  done
  echo "refitted to $size: a screenshot begun $((begun - start)) ms after xrandr shows it"
}

: >"$work/out"
: >"$work/err"
screen_is 1920x1080
DISPLAY=$display "$prog" >"$work/out" 2>"$work/err" &
app_pid=$!
DISPLAY=$display timeout 10 xdotool search --sync --onlyvisible --name '^KESTROVA$' >/dev/null ||
  fail "no window named KESTROVA appeared"
wait_for 50 title_fits || fail "the title does not fit 1920x1080 at the start"

refit_to 1280x1024
refit_to 1920x1080
# From 4 million pixels of picture on the presenter thread takes the frames,
# and follows the window as it shrinks again.
refit_to 3840x2160
presenters=$(cat /proc/"$app_pid"/task/*/comm 2>/dev/null | grep -c '^presenter$' || true)
[ "$presenters" -eq 1 ] || fail "$presenters presenter threads at 3840x2160, expected 1"
refit_to 1920x1080

# A round plays on the refitted screen.
DISPLAY=$display xdotool key space
sleep 0.3
shoot round1 || fail "no screenshot"
sleep 0.2
shoot round2 || fail "no screenshot"
cmp -s "$work/round1.rgb" "$work/round2.rgb" && fail "the round's picture stood still"

escape_ends "${ESCAPE_TENTHS:-10}" "after the refits"
echo "xorg refit test passed on $display${wm:+ under $wm}"
