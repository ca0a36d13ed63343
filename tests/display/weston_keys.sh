#!/usr/bin/env bash
# The SDL backend's key set on Wayland, through key_probe in its own Wayland
# window: weston's X11 backend inside an Xvfb of its own turns the X keys
# that xdotool presses into Wayland key events, with the X server's layout.
# Each key of tests/support/key_table.txt gives its code once or nothing at
# all, as on X11 (xvfb_keys.sh); F12, pressed after every case, gives 143;
# Escape gives 27 and ends the probe with status 0.
#
#   weston_keys.sh PATH/TO/key_probe
#
# weston and the probe run as nobody (uid 65534) when we are root.
set -euo pipefail

probe=${1:?usage: weston_keys.sh PATH/TO/key_probe}
# shellcheck source=tests/display/xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"
# shellcheck source=tests/display/key_table.sh
. "$(dirname "$0")/key_table.sh"

# shellcheck source=tests/display/nobody_common.sh
. "$(dirname "$0")/nobody_common.sh"
cp "$probe" "$work/key_probe"
chmod 755 "$work/key_probe"
asan=()
[ -n "${ASAN_OPTIONS:-}" ] && asan+=("ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0")
[ -n "${UBSAN_OPTIONS:-}" ] && asan+=("UBSAN_OPTIONS=$UBSAN_OPTIONS")
as_user=(env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" "${asan[@]}")

start_xvfb 640x480
socket=kestrova-weston
"${as_user[@]}" DISPLAY="$display" "${setpriv[@]}" weston --socket="$socket" --idle-time=0 \
  --backend=x11-backend.so --use-pixman --width=640 --height=480 >"$work/weston.log" 2>&1 &
other_pid=$!
wait_for 100 test -S "$work/run/$socket" || fail "weston did not start: $(tail -n 5 "$work/weston.log")"

: >"$work/out"
: >"$work/err"
"${as_user[@]}" WAYLAND_DISPLAY="$socket" "${setpriv[@]}" "$work/key_probe" >"$work/out" 2>"$work/err" &
app_pid=$!
wait_for 100 grep -q "^ready" "$work/out" || fail "the probe did not start"
# Its first frame on the screen: the window is up and has the keyboard.
blue() {
  [ "$(DISPLAY=$display import -window root -crop 1x1+320+240 -depth 8 rgb:- 2>/dev/null | od -An -tu1 | xargs)" = "0 128 255" ]
}
wait_for 100 blue || fail "the probe's window did not show"
read_lines=1

DISPLAY=$display press_key_cases

escape_ends 20 "the key probe"
tail -n +$((read_lines + 1)) "$work/out" | grep -qx "key 27 1" || fail "Escape not seen as 27"
echo "weston key test passed on $display"
