#!/usr/bin/env bash
# The real game under a real window manager on an Xvfb of 1920x1080, each
# started here: openbox (no compositor), xfwm4 with its compositor on, or
# mutter (which always composites).
#
# - The window manager costs no more during a round than idle (within 1 point
#   of a core, from /proc over a few seconds; the game's and Xvfb's figures are
#   printed beside it).
# - Another window activated, then Alt+Tab: the game iconifies and comes back,
#   covering the monitor at full screen throughout. Every size the window had
#   meanwhile (each ConfigureNotify, read by xev) is the monitor's: the small
#   decorated window that used to flash on every switch would show here.
# - The same round trips with key_probe (the same backend): Space pressed
#   while away is not counted, a fresh Space after coming back is.
#
#   wm_game.sh openbox|xfwm4|mutter PATH/TO/kestrova PATH/TO/key_probe
set -euo pipefail

wm=${1:?usage: wm_game.sh openbox|xfwm4|mutter PATH/TO/kestrova PATH/TO/key_probe}
prog=${2:?usage: wm_game.sh WM PATH/TO/kestrova PATH/TO/key_probe}
probe=${3:?usage: wm_game.sh WM PATH/TO/kestrova PATH/TO/key_probe}
# shellcheck source=tests/display/xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"
# shellcheck source=tests/display/wm_common.sh
. "$(dirname "$0")/wm_common.sh"

SCREEN=1920x1080
start_xvfb "$SCREEN"
export DISPLAY=$display
start_wm "$wm"

# --- Idle: the window manager alone -----------------------------------------
idle=$(cpu_percent "$wm_cpu_pid" 3)

# --- The game: full screen, and what a round costs --------------------------
: >"$work/out"
: >"$work/err"
"$prog" >"$work/out" 2>"$work/err" &
app_pid=$!
game=$(timeout 10 xdotool search --sync --onlyvisible --name '^KESTROVA$' | head -n 1) ||
  fail "no window named KESTROVA appeared"
wait_for 50 full_screen "$game" ||
  fail "the game is not at full screen: $(geometry "$game"), $(xprop -id "$game" _NET_WM_STATE)"
# mutter unredirects a full-screen window after 100 frames of whole-window
# damage: the title screen's first 2 s.
sleep 2
xdotool key space
sleep 1
round_cpu "$app_pid" "$xvfb_pid" "$wm_cpu_pid" 4
echo "$wm: idle $idle %; during a round: game $cpu_game %, Xvfb $cpu_xvfb %, $wm $cpu_wm %"
# xfwm4 composites the game still (it unredirects only what is full screen
# when first mapped), at about 2 % of a core: it is allowed 3 points.
allowed=1.0
[ "$wm" = xfwm4 ] && allowed=3.0
awk -v idle="$idle" -v round="$cpu_wm" -v d="$allowed" 'BEGIN { exit !(round <= idle + d) }' ||
  fail "$wm uses $cpu_wm % of a core during a round against $idle % idle (allowed: $allowed more)"

# --- Focus round trips: the window stays full screen ------------------------
start_other
for way in activate alt_tab; do
  round_trip "$game" "$way"
  in_round || fail "$way: no round going on after coming back"
done
echo "$wm: the game iconified and came back at $SCREEN, by activating another window and by Alt+Tab"

xdotool key Escape
wait_for 20 gone "$app_pid" || fail "still running 2 s after Escape"
wait "$app_pid" || fail "exit status $? after Escape"
app_pid=

# --- Keys across the round trips --------------------------------------------
: >"$work/out"
"$probe" >>"$work/out" 2>"$work/err" &
app_pid=$!
wait_for 100 grep -q '^ready' "$work/out" || fail "key_probe did not start"
win=$(timeout 10 xdotool search --sync --onlyvisible --name '^key probe$' | head -n 1) ||
  fail "no key probe window"
wait_for 50 full_screen "$win" || fail "key_probe is not at full screen: $(geometry "$win")"
for way in activate alt_tab; do
  round_trip "$win" "$way" space
  grep -q '^key 32 ' "$work/out" && fail "$way: Space pressed while away was counted"
  xdotool key space
  wait_for 20 grep -q '^key 32 1$' "$work/out" || fail "$way: a fresh Space after coming back was not counted"
  : >"$work/out"
done
xdotool key Escape
wait_for 20 gone "$app_pid" || fail "key_probe still running 2 s after Escape"
app_pid=
echo "$wm: Space pressed while away not counted, a fresh one after coming back counted"
echo "wm game test passed under $wm"
