#!/usr/bin/env bash
# The real game on a headless Wayland compositor of its own (sway, with no
# Xwayland, so no X server anywhere): the title screen shows the yellow cross
# and white text, Space starts a game whose lines move, Escape ends it with
# status 0, SIGTERM and SIGINT end it within a second; with
# SDL_VIDEODRIVER=wayland, with it unset, and with a DISPLAY whose X server is
# gone; with WAYLAND_DISPLAY a full path and no XDG_RUNTIME_DIR. A window
# surface SDL cannot give ends it with one line. Then the
# no-display checks of bad_start.sh run on this desktop: with the compositor
# also on wayland-0, where libwayland looks when WAYLAND_DISPLAY is not set,
# they must still find no display. Last, the compositor goes away under the
# game: it ends, with one line and status 1.
#
#   wayland_game.sh PATH/TO/kestrova PATH/TO/bad_start.sh
#
# sway refuses to run as root: as root, sway and the programs run as nobody
# (uid 65534) with a runtime folder of their own, and the game and
# bad_start.sh are copied out of folders nobody may not be able to read.
set -uo pipefail

prog=${1:?usage: wayland_game.sh PATH/TO/kestrova PATH/TO/bad_start.sh}
bad_start=${2:?usage: wayland_game.sh PATH/TO/kestrova PATH/TO/bad_start.sh}

work=$(mktemp -d)
chmod 755 "$work"
sway_pid=
app_pid=
keys_pid=

# A game that failed may ignore SIGTERM: it is killed outright.
cleanup() {
  [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null
  [ -n "$keys_pid" ] && kill -KILL "$keys_pid" 2>/dev/null
  [ -n "$sway_pid" ] && kill "$sway_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "FAIL: $*" >&2
  for f in out err sway.log; do
    [ -s "$work/$f" ] && tail -n 20 "$work/$f" | sed "s/^/  $f: /" >&2
  done
  exit 1
}

# wait_for TENTHS COMMAND [ARG...]: runs the command every tenth of a second
# until it succeeds, at most TENTHS times.
wait_for() {
  local tries=$1 i
  shift
  for ((i = 0; i < tries; ++i)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
# gone PID: the process has ended.
gone() { ! kill -0 "$1" 2>/dev/null; }

# shellcheck source=tests/display/nobody_common.sh
. "$(dirname "$0")/nobody_common.sh"
cp "$prog" "$work/kestrova"
cp "$bad_start" "$work/bad_start.sh"
chmod 755 "$work/kestrova" "$work/bad_start.sh"

cat >"$work/sway.conf" <<'EOF'
xwayland disable
output HEADLESS-1 resolution 640x480
EOF
as_user WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  sway -c "$work/sway.conf"
"${cmd[@]}" >"$work/sway.log" 2>&1 &
sway_pid=$!
socket_of() { find "$work/run" -maxdepth 1 -type s -name 'wayland-[0-9]*' -printf '%f\n' | head -n 1; }
sway_up() { [ -n "$(socket_of)" ]; }
wait_for 100 sway_up || fail "sway did not start"
wayland=$(socket_of)

# The whole screen as raw 8-bit RGB, 640 x 480 x 3 bytes (grim's PPM without
# its header).
shoot() {
  as_user WAYLAND_DISPLAY="$wayland" grim -t ppm -
  "${cmd[@]}" >"$work/$1.ppm" 2>>"$work/err" || return 1
  tail -c $((640 * 480 * 3)) "$work/$1.ppm" >"$work/$1.rgb"
  [ "$(head -c 15 "$work/$1.ppm" | tr '\n' ' ')" = "P6 640 480 255 " ]
}

# pixel, white_in and title_shown, over this script's shoot.
# shellcheck source=tests/display/screen_checks.sh
. "$(dirname "$0")/screen_checks.sh"

# Sends key $1 from a virtual keyboard that lives on for a while after it, in
# the background: the compositor needs the keyboard to stay until the key has
# reached the game.
send_key() {
  as_user WAYLAND_DISPLAY="$wayland" wtype -s 500 -k "$1" -s 3000
  "${cmd[@]}" 2>>"$work/err" &
  keys_pid=$!
}

title_or_gone() { title_shown || gone "$app_pid"; }
# start_game [NAME=VALUE...]: the game on the compositor, its title shown.
start_game() {
  : >"$work/out"
  : >"$work/err"
  as_user WAYLAND_DISPLAY="$wayland" "$@" "$work/kestrova"
  "${cmd[@]}" >"$work/out" 2>"$work/err" &
  app_pid=$!
  wait_for 100 title_or_gone
  kill -0 "$app_pid" 2>/dev/null || fail "$driver: the game ended without showing its title"
  title_shown || fail "$driver: no yellow cross through the centre (last: $(pixel title 100 240))"
}

# Waits up to $2 tenths of a second for the game to end; sets `status`.
wait_exit() {
  wait_for "$2" gone "$app_pid" || fail "$driver: $1: still running"
  wait "$app_pid"
  status=$?
  app_pid=
}

left_title() { shoot round1 && ! cmp -s "$work/title.rgb" "$work/round1.rgb"; }
play() {  # play [NAME=VALUE...]
  driver=${1:-SDL_VIDEODRIVER unset}
  start_game "$@"
  [ "$(pixel title 100 238)" = "0 0 0" ] || fail "$driver: cross wider than 2 pixels"
  [ "$(pixel title 100 300)" = "0 0 0" ] || fail "$driver: stray colour on the title screen"
  local kestrova help prompt
  kestrova=$(white_in title 5 132 5 36)
  help=$(white_in title 5 220 30 65)
  prompt=$(white_in title 460 635 460 475)
  [ "$kestrova" -gt 200 ] || fail "$driver: title text: only $kestrova white pixels"
  [ "$help" -gt 300 ] || fail "$driver: help text: only $help white pixels"
  [ "$prompt" -gt 100 ] || fail "$driver: prompt: only $prompt white pixels"

  # Space starts a game: the picture leaves the title, and the lines sweep.
  send_key space
  wait_for 50 left_title ||
    fail "$driver: Space did not leave the title screen"
  sleep 0.2
  shoot round2 || fail "$driver: no screenshot"
  cmp -s "$work/round1.rgb" "$work/round2.rgb" && fail "$driver: the picture did not move during a game"
  kill -0 "$app_pid" 2>/dev/null || fail "$driver: the game ended on Space"
  wait "$keys_pid"
  keys_pid=

  # Escape ends the program, with status 0.
  send_key Escape
  wait_exit "Escape" 40
  [ "$status" -eq 0 ] || fail "$driver: exit status $status after Escape, expected 0"
  kill "$keys_pid" 2>/dev/null
  wait "$keys_pid" 2>/dev/null
  keys_pid=

  # SIGTERM ends it as a signal does, within a second.
  start_game "$@"
  kill -TERM "$app_pid"
  wait_exit "SIGTERM" 10
  [ "$status" -eq 143 ] || fail "$driver: SIGTERM: exit status $status, expected 143"

  # So does Ctrl+C's SIGINT.
  start_game "$@"
  kill -INT "$app_pid"
  wait_exit "SIGINT" 10
  [ "$status" -eq 130 ] || fail "$driver: SIGINT: exit status $status, expected 130"
  echo "ok: $driver"
}

# A display number with no X server behind it.
dead=77
# Its socket may be abstract only, a server's in another root or container.
while [ -e "/tmp/.X11-unix/X$dead" ] || [ -e "/tmp/.X$dead-lock" ] ||
  grep -q "@/tmp/.X11-unix/X$dead\$" /proc/net/unix; do
  dead=$((dead + 1))
done

play SDL_VIDEODRIVER=wayland
play
# DISPLAY left behind with no X server: x11 fails first, and Wayland still
# starts with every setting the game made before (SIGTERM among them).
play DISPLAY=":$dead"

# WAYLAND_DISPLAY as the socket's full path needs no XDG_RUNTIME_DIR: the
# game plays there as anywhere (the check that keeps libwayland's complaint
# out must not refuse it).
driver="WAYLAND_DISPLAY a full path, no XDG_RUNTIME_DIR"
start_game WAYLAND_DISPLAY="$work/run/$wayland" env -u XDG_RUNTIME_DIR
send_key Escape
wait_exit "Escape" 40
[ "$status" -eq 0 ] || fail "$driver: exit status $status after Escape, expected 0"
[ ! -s "$work/err" ] || fail "$driver: output on stderr"
kill "$keys_pid" 2>/dev/null
wait "$keys_pid" 2>/dev/null
keys_pid=
echo "ok: $driver"

# Wayland has no window framebuffer of its own; told to use none but that
# (the user's SDL_FRAMEBUFFER_ACCELERATION outranks the game's choice), SDL
# gives no window surface: one clear line and status 1, not a black screen.
driver="no window surface"
: >"$work/out"
: >"$work/err"
as_user WAYLAND_DISPLAY="$wayland" SDL_VIDEODRIVER=wayland SDL_FRAMEBUFFER_ACCELERATION=0 \
  timeout 10 "$work/kestrova"
"${cmd[@]}" >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "$driver: exit status $status, expected 1"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "$driver: expected exactly one line on stderr"
grep -q '^kestrova: cannot open the display: no window surface on wayland' "$work/err" ||
  fail "$driver: unclear message"
echo "ok: $driver: $(cat "$work/err")"

# No display at all still means none on a Wayland desktop whose compositor is
# on wayland-0 (sway avoids that name; other compositors take it).
[ "$wayland" = wayland-0 ] || ln -s "$wayland" "$work/run/wayland-0"
as_user WAYLAND_DISPLAY="$wayland" bash "$work/bad_start.sh" "$work/kestrova"
"${cmd[@]}" ||
  fail "no-display checks on a Wayland desktop"

# The compositor going away ends the game with one line and status 1, as the
# X server's does on X11; it does not run on unseen.
driver="compositor gone"
start_game
kill "$sway_pid"
wait "$sway_pid" 2>/dev/null
sway_pid=
wait_exit "after its compositor ended" 20
[ "$status" -eq 1 ] || fail "$driver: exit status $status, expected 1"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "$driver: expected exactly one line on stderr"
grep -q '^kestrova: lost the connection to the display$' "$work/err" || fail "$driver: unclear message"
echo "ok: $driver: $(cat "$work/err")"

echo "wayland game test passed on sway ($wayland)"
