#!/usr/bin/env bash
# Smoke test of the real SDL backend on a virtual display of its own:
# it opens, presents, counts Space sent by xdotool (taps, and a key held
# across a focus change), ends with 0 on Escape, dies on SIGTERM, and without
# a display exits 1 with one line on stderr. Around focus changes and
# discards: a key held across the focus and then discarded counts only after
# a new press; a press that arrives while the program is not polling, just
# after the focus came back, is a press; presses left in the system's queue
# while nothing polls are dropped by DiscardKeys. (The key set, key by key:
# xvfb_keys.sh.)
#
#   xvfb_smoke.sh PATH/TO/sdl_smoke
set -uo pipefail

prog=${1:?usage: xvfb_smoke.sh PATH/TO/sdl_smoke}
title=kestrova-smoke
# shellcheck source=tests/display/xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"

# Sanitizer builds: SDL's D-Bus library keeps a buffer to the end; not ours.
printf 'leak:libdbus-1.so\n' >"$work/lsan.supp"
export LSAN_OPTIONS="suppressions=$work/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# Waits up to 5 s for the program to end; sets `status`.
wait_exit() {
  wait_for 50 gone "$app_pid" || fail "$1: still running after 5 s"
  wait "$app_pid"
  status=$?
  app_pid=
}

# Prints the window of the program with process id $1 once it shows.
window_of() {
  DISPLAY=$display timeout 10 xdotool search --sync --all --onlyvisible --pid "$1" --name "^$title\$" |
    head -n 1
}

start_app() {
  : >"$work/out"
  : >"$work/err"
  DISPLAY=$display KESTROVA_X11_CALLS="$work/x11_calls" "$prog" >"$work/out" 2>"$work/err" &
  app_pid=$!
  app_window=$(window_of "$app_pid")
  [ -n "$app_window" ] || fail "no window named $title appeared"
  # Let the first frames and the window's start-up events through.
  sleep 0.5
}

x() { DISPLAY=$display xdotool "$@"; }

# The number of lines starting with $1 in the program's output.
lines_of() { grep -c "^$1" "$work/out"; }
# printed_after N LINE: the program printed LINE after its first N lines.
printed_after() { awk -v from="$1" -v line="$2" 'NR > from && $0 == line { f = 1 } END { exit !f }' "$work/out"; }

# Space goes down while another window has the focus and is held for $1 s
# after the focus comes back: that is no press. Then a tap is one.
hold_across_focus() {
  local before
  before=$(grep -c '^space ' "$work/out")
  x windowfocus --sync "$other_window"
  x keydown space
  sleep 0.2
  x windowfocus --sync "$app_window"
  sleep "$1"
  x keyup space
  sleep 0.3
  [ "$(grep -c '^space ' "$work/out")" -eq "$before" ] || fail "Space held across focus ($1 s) counted"
  x key space
  wait_for 50 grep -qx "space $((before + 1))" "$work/out" ||
    fail "tap after a hold across focus ($1 s) not counted"
}

start_xvfb 640x480

# Presses are counted, one per tap.
start_app
x key space
wait_for 50 grep -qx "space 1" "$work/out" || fail "first Space not counted"
x key space space
wait_for 50 grep -qx "space 3" "$work/out" || fail "two quick taps not counted as two"
sleep 0.2
[ "$(grep -c '^space ' "$work/out")" -eq 3 ] || fail "more Space hits than taps"

# A second window to take the focus away: a second instance.
DISPLAY=$display "$prog" >/dev/null 2>&1 &
other_pid=$!
other_window=$(window_of "$other_pid")
[ -n "$other_window" ] || fail "second window did not appear"
# Released before autorepeat starts: SDL never reports the release.
hold_across_focus 0.2
# Held into autorepeat: SDL reports the first repeat as a new press.
hold_across_focus 1.5

# A key held into the focus and discarded at once: its autorepeat, which SDL
# takes for a new press, adds nothing; a new press counts.
before=$(lines_of space)
x windowfocus --sync "$other_window"
x keydown space
sleep 0.2
x windowfocus --sync "$app_window"
sleep 0.1
kill -USR1 "$app_pid"
wait_for 50 grep -qx discarded "$work/out" || fail "no discard"
sleep 1.2
x keyup space
sleep 0.3
[ "$(lines_of space)" -eq "$before" ] || fail "Space held across focus and discarded counted"
x key space
wait_for 50 grep -qx "space $((before + 1))" "$work/out" ||
  fail "tap after a held key was discarded not counted"

# The focus comes back while the program is stopped, and Space goes down
# before it runs again: it polls with the key already down, and that is a
# fresh press, not a key held across the change.
before=$(lines_of space)
x windowfocus --sync "$other_window"
sleep 0.2
kill -STOP "$app_pid"
x windowfocus --sync "$app_window"
x keydown space
sleep 0.1
kill -CONT "$app_pid"
sleep 0.3
x keyup space
wait_for 50 grep -qx "space $((before + 1))" "$work/out" ||
  fail "a press between the focus coming back and the next poll was lost"
sleep 0.2
[ "$(lines_of space)" -eq $((before + 1)) ] || fail "one press after the focus came back counted twice"

# Presses while nothing polls wait in SDL's queue: the discard after drops them.
before=$(lines_of space)
before_keys=$(lines_of key)
kill -USR2 "$app_pid"
wait_for 50 grep -qx quiet "$work/out" || fail "no quiet phase"
x key space a space
wait_for 50 grep -qx "quiet over" "$work/out" || fail "the quiet phase did not end"
sleep 0.3
[ "$(lines_of space)" -eq "$before" ] || fail "Space pressed before a discard counted after it"
[ "$(lines_of key)" -eq "$before_keys" ] || fail "a key pressed before a discard counted after it"
x key space
wait_for 50 grep -qx "space $((before + 1))" "$work/out" || fail "tap after the quiet phase not counted"

# Escape ends with status 0.
x key Escape
wait_exit "Escape"
[ "$status" -eq 0 ] || fail "Escape: exit status $status, expected 0"
grep -qx escape "$work/out" || fail "Escape not seen"

# What the focus changes cost in Xlib calls (SDL's own included, as Debian's
# SDL links Xlib directly). Keys were held after the focus came back for about
# 2 s, polled 256 times a frame: a poll that looked keys up or asked the server
# would make millions of lookups and thousands of queries. A key table made
# once per focus-in (under a dozen here, with the program's start and the
# second window's) costs a few hundred lookups each, and SDL asks the server
# twice per focus-in.
if [ -f "$work/x11_calls" ]; then
  lookups=$(sed -n 's/^key_lookups //p' "$work/x11_calls")
  queries=$(sed -n 's/^keymap_queries //p' "$work/x11_calls")
  [ "$lookups" -le 5000 ] || fail "$lookups key lookups: lookups made per poll"
  [ "$queries" -le 30 ] || fail "$queries keyboard queries to the X server: queries made per poll"
  echo "x11 calls: $lookups key lookups, $queries keyboard queries"
fi

# SIGTERM ends the process as a signal does, not as an ignored quit request.
app_pid=$other_pid
kill -TERM "$app_pid"
wait_exit "SIGTERM"
[ "$status" -eq 143 ] || fail "SIGTERM: exit status $status, expected 143"
other_pid=

# No display: status 1 and one clear line, no hang.
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER timeout 10 "$prog" >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "no display: exit status $status, expected 1"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "no display: expected exactly one line on stderr"
# The framework speaks in the program's own name.
grep -q "^$(basename "$prog"): cannot open the display: ." "$work/err" || fail "no display: unclear message"
[ ! -s "$work/out" ] || fail "no display: unexpected output"

echo "xvfb smoke test passed on $display"
