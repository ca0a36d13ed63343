#!/usr/bin/env bash
# The Win32 backend's keyboard under Wine, through tests/display/key_probe.exe:
# each physical key gives the framework's code, the one SDL gives on Linux
# (letters as capitals whatever the shift, digits, Return, Tab, Backspace,
# arrows, F1-F12), other keys give nothing; a held key counts once however
# long it repeats; a focus round trip minimises the window and restores it, and
# after it a fresh press counts while a key held across it does not.
#
#   wine_keys.sh PATH/TO/key_probe.exe      (environment: see wine_common.sh)
set -euo pipefail
probe=${1:?usage: wine_keys.sh PATH/TO/key_probe.exe}
# shellcheck source=tests/display/wine_common.sh
. "$(dirname "$0")/wine_common.sh"
# shellcheck source=tests/display/key_table.sh
. "$(dirname "$0")/key_table.sh"

TITLE="key probe"
start_app "$probe" "$TITLE"
wait_for 100 grep -q "^ready" "$work/out" || fail "the probe did not start"
read_lines=1

# One physical key at a time, from tests/support/key_table.txt (xdotool
# names | what the probe must print): the same codes as every backend gives.
press_key_cases

# A held key repeats (at the X server's rate, 25 a second after 660 ms) and
# still counts once.
xdotool keydown c
sleep 1.5
xdotool keyup c key F12
expect "c held for 1.5 s" "67:1"

# Focus round trip: away, the window goes to the task bar and keys go to the
# other program; back, it is restored and a fresh press of a key that went
# down before and up while away counts.
xdotool keydown d key F12
expect "d down" "68:1"
focus_away
wait_for 50 window_is "$TITLE" minimised ||
  fail "not minimised when another program took the focus: $(window_state "$TITLE")"
xdotool keyup d
xdotool key e
focus_back "$TITLE"
wait_for 50 window_is "$TITLE" shown ||
  fail "not restored on coming back: $(window_state "$TITLE")"
xdotool key F12
expect "e while away" ""
xdotool key d F12
expect "d pressed again after coming back" "68:1"

# A key held across a round trip, repeating after it, counts only once.
xdotool keydown g
sleep 0.2
focus_away
wait_for 50 window_is "$TITLE" minimised || fail "not minimised the second time"
focus_back "$TITLE"
sleep 1.2
xdotool keyup g key F12
expect "g held across a round trip" "71:1"

escape_exits
echo "wine key test passed"
