# Shared by the tests that run a real program on an X display: a virtual one
# of their own (start_xvfb), or Wine's (wine_common.sh). Source it after `set -u`; it gives a scratch folder $work, a cleanup
# that ends $app_pid, $other_pid and Xvfb, and the helpers below.
# wait_for's commands are quoted to be evaluated later; the variables are the
# sourcing script's:
# shellcheck shell=bash disable=SC2016,SC2034

work=$(mktemp -d)
xvfb_pid=
app_pid=
other_pid=

cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$other_pid" ] && kill "$other_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Reports the failure with what the program printed, and ends the test.
fail() {
  echo "FAIL: $*" >&2
  for f in out err; do
    [ -s "$work/$f" ] && sed "s/^/  $f: /" "$work/$f" | tail -n 40 >&2
  done
  exit 1
}

# Waits up to $2 tenths of a second for the command in $1 to succeed.
wait_for() {
  local i
  for ((i = 0; i < $2; ++i)); do
    eval "$1" && return 0
    sleep 0.1
  done
  return 1
}

# Starts Xvfb at 640x480 (or the WxH given) and sets $display; Xvfb picks a
# free display number itself and writes it once it accepts clients.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "${1:-640x480}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  wait_for '[ -s "$work/display" ]' 100 || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  display=":$(head -n 1 "$work/display")"
}
