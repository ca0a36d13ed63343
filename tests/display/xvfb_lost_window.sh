#!/usr/bin/env bash
# The real game losing its window or its X server while it runs, on virtual
# displays of its own:
#   - a close request (WM_DELETE_WINDOW, as a window manager's close button
#     sends) is ignored: the game acts only on Escape, which still ends it
#     with 0;
#   - its window destroyed by another client (xdotool windowclose), its
#     connection killed by the server (xdotool windowkill), the server itself
#     ending: status 1 and one line of ours, never Xlib's report;
#   - with stdout and stderr closed (the connection must not take descriptor
#     1 or 2): a line said during play leaves the display alone, and the
#     server ending is status 1 too, not a signal.
#
#   xvfb_lost_window.sh PATH/TO/kestrova PATH/TO/close_request
set -euo pipefail

prog=${1:?usage: xvfb_lost_window.sh PATH/TO/kestrova PATH/TO/close_request}
close_request=${2:?usage: xvfb_lost_window.sh PATH/TO/kestrova PATH/TO/close_request}
# shellcheck source=tests/display/xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"

# start_game [closed [NAME=VALUE...]]: the game on $display, with stdout and
# stderr closed if asked and the environment given; sets $window.
start_game() {
  : >"$work/out"
  : >"$work/err"
  if [ "${1:-}" = closed ]; then
    shift
    env DISPLAY="$display" "$@" "$prog" </dev/null >&- 2>&- &
  else
    DISPLAY=$display "$prog" </dev/null >"$work/out" 2>"$work/err" &
  fi
  app_pid=$!
  window=$(DISPLAY=$display timeout 10 xdotool search --sync --onlyvisible --pid "$app_pid" \
    --name '^KESTROVA$' | head -n 1) || true
  [ -n "$window" ] || fail "no window named KESTROVA appeared"
}

# expect_end WHAT MESSAGE: the game ends within 5 s with status 1 and the one
# line MESSAGE on stderr (MESSAGE empty: stderr was closed, status only).
expect_end() {
  local what=$1 message=$2 status=0
  wait_for 50 gone "$app_pid" || fail "$what: still running after 5 s"
  wait "$app_pid" || status=$?
  app_pid=
  [ "$status" -eq 1 ] || fail "$what: exit status $status, expected 1"
  if [ -n "$message" ]; then
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$what: expected exactly one line on stderr"
    grep -qx "kestrova: $message" "$work/err" || fail "$what: unexpected message"
    [ ! -s "$work/out" ] || fail "$what: output on stdout"
  fi
  echo "ok: $what: status 1${message:+, \"$(cat "$work/err")\"}"
}

start_xvfb 640x480

# A close request changes nothing.
start_game
DISPLAY=$display "$close_request" "$window" || fail "the close request could not be sent"
sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "close request: the game ended"
[ ! -s "$work/err" ] || fail "close request: output on stderr"
escape_ends 50 "a close request, then Escape"
echo "ok: a close request is ignored, Escape still ends the game with 0"

# With stdout and stderr closed, a line said during play (the frame log's on
# a full disk, after 60 frames) must not go into the display connection,
# which would then have descriptor 2: the game plays on and Escape ends it.
start_game closed QUILLON_FRAME_LOG=/dev/full
sleep 2
escape_ends 50 "stderr closed, a line said"
echo "ok: with stdout and stderr closed, a line said during play leaves the display alone"

start_game
DISPLAY=$display xdotool windowclose "$window"
expect_end "window destroyed by another client" "the window was destroyed by another program"

# At 3840x2160 a presenter thread draws the window over a connection of its
# own: its failed requests end the game the same way.
rm -f "$work/display"
kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
start_xvfb 3840x2160
start_game
sleep 1
DISPLAY=$display xdotool windowclose "$window"
expect_end "window destroyed at 3840x2160, presented off the frame thread" \
  "the window was destroyed by another program"

start_game
DISPLAY=$display xdotool windowkill "$window"
expect_end "connection killed by the server" "lost the connection to the display"

start_game
kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=
expect_end "X server ended" "lost the connection to the display"

rm -f "$work/display"  # start_xvfb waits for the new server's number there
start_xvfb 640x480
start_game closed
kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=
expect_end "X server ended, stdout and stderr closed" ""

echo "lost window test passed"
