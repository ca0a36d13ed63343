#!/usr/bin/env bash
# The real program started where no display can be had: each way must end at
# once with status 1, exactly one line on stderr saying why, nothing on stdout
# (no line of a library's before ours, no video driver that runs unseen).
# The display the caller has is taken away: DISPLAY, and Wayland's
# WAYLAND_DISPLAY and XDG_RUNTIME_DIR (where libwayland looks for wayland-0
# when WAYLAND_DISPLAY is not set), so this holds on any desktop.
#
#   bad_start.sh PATH/TO/kestrova
set -uo pipefail

prog=${1:?usage: bad_start.sh PATH/TO/kestrova}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A display number with no server behind it.
dead=77
# Its socket may be abstract only, a server's in another root or container.
while [ -e "/tmp/.X11-unix/X$dead" ] || [ -e "/tmp/.X$dead-lock" ] ||
  grep -q "@/tmp/.X11-unix/X$dead\$" /proc/net/unix; do
  dead=$((dead + 1))
done

check() {  # check NAME ENV-ARGS...
  local name=$1
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER "$@" timeout 20 "$prog" \
    >"$work/out" 2>"$work/err" </dev/null
  local status=$?
  local why=""
  if [ "$status" -ne 1 ]; then
    why="exit status $status, expected 1"
  elif [ "$(wc -l <"$work/err")" -ne 1 ]; then
    why="expected exactly one line on stderr"
  elif ! grep -q '^kestrova: cannot open the display: ..*' "$work/err"; then
    why="unclear message"
  elif [ -s "$work/out" ]; then
    why="unexpected output on stdout"
  fi
  if [ -n "$why" ]; then
    echo "FAIL: $name: $why" >&2
    sed 's/^/  stderr: /' "$work/err" >&2
    failures=$((failures + 1))
  else
    echo "ok: $name: $(cat "$work/err")"
  fi
}

# Each case: its name, then the environment it adds (NAME=VALUE words).
while IFS='|' read -r name vars; do
  # Words on purpose: no value holds a space.
  # shellcheck disable=SC2086
  check "$name" $vars
done <<EOF
no display at all|
a display with no server|DISPLAY=:$dead
a Wayland socket that is not there|WAYLAND_DISPLAY=kestrova-none XDG_RUNTIME_DIR=$work
an unknown video driver|SDL_VIDEODRIVER=kestrova-none
a video driver that shows nothing: dummy|SDL_VIDEODRIVER=dummy
a video driver that shows nothing: offscreen|SDL_VIDEODRIVER=offscreen
a video driver that shows nothing: evdev|SDL_VIDEODRIVER=evdev
WAYLAND_DISPLAY with no XDG_RUNTIME_DIR|WAYLAND_DISPLAY=wayland-0
WAYLAND_DISPLAY with a relative XDG_RUNTIME_DIR|WAYLAND_DISPLAY=wayland-0 XDG_RUNTIME_DIR=run
SDL_VIDEODRIVER=wayland with no XDG_RUNTIME_DIR|SDL_VIDEODRIVER=wayland WAYLAND_DISPLAY=wayland-0
SDL_VIDEODRIVER=wayland and no WAYLAND_DISPLAY or XDG_RUNTIME_DIR|SDL_VIDEODRIVER=wayland
EOF

[ "$failures" -eq 0 ]
