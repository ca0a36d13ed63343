#!/usr/bin/env bash
# The SDL backend's key set on a virtual X display of its own, through
# key_probe: each key of tests/support/key_table.txt, pressed by xdotool, gives
# its code once or nothing at all; F12, pressed after every case, gives 143;
# Escape gives 27 and ends the probe with status 0.
#
#   xvfb_keys.sh PATH/TO/key_probe
set -euo pipefail

probe=${1:?usage: xvfb_keys.sh PATH/TO/key_probe}
# shellcheck source=tests/display/xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"
# shellcheck source=tests/display/key_table.sh
. "$(dirname "$0")/key_table.sh"


start_xvfb 640x480
: >"$work/out"
: >"$work/err"
DISPLAY=$display "$probe" >"$work/out" 2>"$work/err" &
app_pid=$!
wait_for 100 grep -q "^ready" "$work/out" || fail "the probe did not start"
DISPLAY=$display timeout 10 xdotool search --sync --onlyvisible --name '^key probe$' >/dev/null ||
  fail "no window named key probe appeared"
read_lines=1

DISPLAY=$display press_key_cases

escape_ends 20 "the key probe"
tail -n +$((read_lines + 1)) "$work/out" | grep -qx "key 27 1" || fail "Escape not seen as 27"
echo "xvfb key test passed on $display"
