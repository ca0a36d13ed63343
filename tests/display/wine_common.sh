# Shared by the tests that play a Windows program under Wine on the X display
# $DISPLAY, in the prefix $WINEPREFIX with its wineserver already up (as
# tools/windows_test.sh leaves them). Source it after `set -u`. $WINE is the
# loader (default wine); $TASKBAR is tests/display/taskbar.exe.
#
# Wine with no window manager follows the X input focus only with
# UseTakeFocus=N in HKCU\Software\Wine\X11 Driver; the prefix must have it.
# shellcheck shell=bash disable=SC2034

: "${DISPLAY:?no X display}" "${WINEPREFIX:?no Wine prefix}" "${TASKBAR:?no taskbar.exe}"
WINE=${WINE:-wine}
# The scratch folder, cleanup, fail and wait_for; no Xvfb of its own here.
# shellcheck source=tests/display/xvfb_common.sh
. "$(dirname "${BASH_SOURCE[0]}")/xvfb_common.sh"
app_window=
other_window=

# start_app EXE TITLE: runs EXE (output in $work/out and $work/err), waits for
# its window and gives it the X focus, which no window manager gives here.
start_app() {
  : >"$work/out"
  : >"$work/err"
  local title=$2
  "$WINE" "$1" >"$work/out" 2>"$work/err" &
  app_pid=$!
  wait_for 300 found_window app_window "^$title\$" || fail "no window named $title"
  focus_on "$app_window" || fail "$title does not take the X focus"
  wait_for 50 window_is "$title" shown || fail "$title is not shown: $(window_state "$title")"
}

# found_window VAR NAME_REGEX: sets VAR to the first X window of that name, if any.
found_window() {
  local id
  id=$(xdotool search --name "$2" 2>/dev/null | head -n 1) || true
  [ -n "$id" ] || return 1
  printf -v "$1" '%s' "$id"
}

# focus_on WINDOW: gives the X window the input focus and waits until it has it.
focus_on() { wait_for 50 focused "$1"; }
focused() {
  xdotool windowfocus "$1" 2>/dev/null || true
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]
}

# window_state TITLE: minimised, shown or none, as Windows sees the window.
window_state() { "$WINE" "$TASKBAR" state "$1" 2>/dev/null | tr -d '\r'; }
# window_is TITLE STATE: window_state TITLE is STATE.
window_is() { [ "$(window_state "$1")" = "$2" ]; }

# Another program takes the focus: an X window of its own, given the X focus
# as a click on it would.
focus_away() {
  if [ -z "$other_pid" ]; then
    xmessage -geometry 160x60+0+0 "another program" >/dev/null 2>&1 &
    other_pid=$!
    wait_for 100 found_window other_window '^xmessage$' || fail "no second X window"
  fi
  focus_on "$other_window" || fail "the other program does not take the X focus"
}

# focus_back TITLE: the player comes back through the window's task bar button,
# then the X focus follows, as a window manager would give it.
focus_back() {
  "$WINE" "$TASKBAR" activate "$1" >/dev/null 2>&1 || fail "the task bar could not bring $1 back"
  focus_on "$app_window" || fail "$1 does not take the X focus back"
}

# Ends the program with Escape and checks it goes at once with status 0.
escape_exits() {
  xdotool key Escape
  wait_for 100 gone "$app_pid" || fail "still running 10 s after Escape"
  local status=0
  wait "$app_pid" || status=$?
  app_pid=
  [ "$status" -eq 0 ] || fail "exit status $status after Escape, not 0"
}
