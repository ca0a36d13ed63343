#!/usr/bin/env bash
# The real game on a virtual X display of its own: the title screen shows the
# yellow cross through the centre and white text, Space starts a game whose
# lines move between two screenshots, and Escape ends it with status 0 within
# a second.
#
#   xvfb_game.sh PATH/TO/kestrova
# ESCAPE_TENTHS allows Escape longer than 10 tenths of a second: a program
# under Wine takes about 2 s to end.
set -uo pipefail

prog=${1:?usage: xvfb_game.sh PATH/TO/kestrova}
# shellcheck source=tests/display/xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"

# The whole screen as raw 8-bit RGB, 640 x 480 x 3 bytes.
shoot() {
  DISPLAY=$display import -window root -depth 8 "rgb:$work/$1.rgb" 2>>"$work/err" &&
    [ "$(stat -c %s "$work/$1.rgb")" -eq $((640 * 480 * 3)) ]
}

# pixel, white_in and title_shown, over this script's shoot.
# shellcheck source=tests/display/screen_checks.sh
. "$(dirname "$0")/screen_checks.sh"

start_xvfb 640x480

: >"$work/out"
: >"$work/err"
DISPLAY=$display "$prog" >"$work/out" 2>"$work/err" &
app_pid=$!
DISPLAY=$display timeout 10 xdotool search --sync --onlyvisible --name '^KESTROVA$' >/dev/null ||
  fail "no window named KESTROVA appeared"

wait_for 50 title_shown || fail "no yellow cross through the centre (last: $(pixel title 100 240))"
# Nothing yellow beside the cross.
[ "$(pixel title 100 238)" = "0 0 0" ] || fail "cross wider than 2 pixels"
[ "$(pixel title 100 300)" = "0 0 0" ] || fail "stray colour on the title screen"
# "Kestrova" at twice the size at (5, 5), the help text below it, and the
# prompt at (460, 460): white pixels in each box.
kestrova=$(white_in title 5 132 5 36)
help=$(white_in title 5 220 30 65)
prompt=$(white_in title 460 635 460 475)
[ "$kestrova" -gt 200 ] || fail "title text: only $kestrova white pixels"
[ "$help" -gt 300 ] || fail "help text: only $help white pixels"
[ "$prompt" -gt 100 ] || fail "prompt: only $prompt white pixels"
[ "$(white_in title 200 300 100 200)" -eq 0 ] || fail "white pixels away from the texts"

# Space starts a game: the lines sweep, so two screenshots differ.
DISPLAY=$display xdotool key space
sleep 0.3
shoot round1 || fail "no screenshot"
sleep 0.2
shoot round2 || fail "no screenshot"
cmp -s "$work/title.rgb" "$work/round1.rgb" && fail "Space did not leave the title screen"
cmp -s "$work/round1.rgb" "$work/round2.rgb" && fail "the picture did not move during a game"
kill -0 "$app_pid" 2>/dev/null || fail "the game ended on Space"

# Escape ends the program at once, with status 0.
escape_ends "${ESCAPE_TENTHS:-10}" "the game"

echo "xvfb game test passed on $display"
