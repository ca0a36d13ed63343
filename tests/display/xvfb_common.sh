# Shared by the tests that run a real program on an X display: a virtual one
# of their own (start_xvfb), or Wine's (wine_common.sh). Source it after `set -u`
# (set -e too is fine); it gives a scratch folder $work, a cleanup that ends
# $app_pid, $other_pid and Xvfb, and the helpers below. The variables are the
# sourcing script's:
# shellcheck shell=bash disable=SC2034

work=$(mktemp -d)
xvfb_pid=
app_pid=
other_pid=

cleanup() {
  local pid
  for pid in "$app_pid" "$other_pid" "$xvfb_pid"; do
    # A stopped program (a pause test's) ends only once it runs again.
    if [ -n "$pid" ]; then
      kill "$pid" 2>/dev/null || true
      kill -CONT "$pid" 2>/dev/null || true
    fi
  done
  wait 2>/dev/null || true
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

# wait_for TENTHS COMMAND [ARG...]: runs the command every tenth of a second
# until it succeeds, at most TENTHS times. A condition of several commands is a
# function of the sourcing script.
wait_for() {
  local tries=$1 i
  shift
  for ((i = 0; i < tries; ++i)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# start_as_root COMMAND... -displayfd 3 ...: starts an X server that needs
# root (Xorg, a server in an IPC namespace of its own) in the background: as
# root, or for a user through sudo without a password. Its display number goes
# to $work/display, its output to $work/server.out; $xvfb_pid is what cleanup
# ends (sudo passes the signal on).
start_as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@" 3>"$work/display" >"$work/server.out" 2>&1 &
  elif sudo -n true 2>/dev/null; then
    # sudo closes descriptors from 3 on: the shell it starts opens the file.
    # The output is the user's file on purpose; $1 and $@ are the inner shell's.
    # shellcheck disable=SC2016,SC2024
    sudo -n sh -c 'f=$1; shift; exec "$@" 3>"$f"' sh "$work/display" "$@" >"$work/server.out" 2>&1 &
  else
    fail "$1 needs root, or sudo without a password"
  fi
  xvfb_pid=$!
}

# picture_rect WIDTH HEIGHT: sets pic_x, pic_y, pic_w and pic_h, where the
# picture lies on a screen of that size: the largest 4:3 rectangle, centred.
picture_rect() {
  pic_h=$2
  pic_w=$(($2 * 640 / 480))
  if [ "$pic_w" -gt "$1" ]; then
    pic_w=$1
    pic_h=$(($1 * 480 / 640))
  fi
  pic_x=$((($1 - pic_w) / 2))
  pic_y=$((($2 - pic_h) / 2))
}

# gone PID: the process has ended.
gone() { ! kill -0 "$1" 2>/dev/null; }

# escape_ends TENTHS WHAT: presses Escape on $display; the program $app_pid
# must end within TENTHS tenths of a second, with status 0.
escape_ends() {
  DISPLAY=$display xdotool key Escape
  wait_for "$1" gone "$app_pid" || fail "$2: still running $1 tenths of a second after Escape"
  local status=0
  wait "$app_pid" || status=$?
  app_pid=
  [ "$status" -eq 0 ] || fail "$2: exit status $status after Escape, expected 0"
}

# Starts Xvfb at 640x480 (or the WxH given) and sets $display; Xvfb picks a
# free display number itself and writes it once it accepts clients.
start_xvfb() {
  local size=${1:-640x480}
  [ $# -gt 0 ] && shift
  # Any further arguments are Xvfb's (-extension Present: a server without it).
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp "$@" 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  wait_for 100 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  display=":$(head -n 1 "$work/display")"
}
