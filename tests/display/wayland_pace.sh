#!/usr/bin/env bash
# The real game's pace in our own Wayland window on a real compositor of its
# own, run as nobody, from the game's frame log (QUILLON_FRAME_LOG: every
# PresentFrame return and the moment it waited for). One case a run:
#
#   sway-headless  wlroots' headless output repaints every whole 16 ms
#                  (62.5 Hz) and gives no presentation times: the game keeps
#                  60 frames a second on its own deadlines, not 62.5.
#   sway-vblanks   sway on its X11 backend inside an Xvfb whose vblanks come
#                  at 50 Hz (-fakescreenfps: whole milliseconds, so they are
#                  regular): wp_presentation gives each shown frame's vblank
#                  on CLOCK_MONOTONIC with its msc, the pacer measures 50 Hz
#                  and places the frames on those vblanks (its return moments
#                  follow them, not 1/60 s steps), still 60 frames a second.
#   weston-raw     weston (X11 backend) announces CLOCK_MONOTONIC_RAW for its
#                  presentation times: not our clock, so they are not used and
#                  the game is on exact 1/60 s deadlines.
#   sway-stopped   as sway-vblanks, then the compositor is stopped (SIGSTOP)
#                  for two seconds: no feedback, no frame callback, no buffer
#                  back; the game goes on at 60 frames a second all the same,
#                  and Escape still ends it once the compositor runs again.
#
#   wayland_pace.sh PATH/TO/kestrova CASE
set -euo pipefail

prog=${1:?usage: wayland_pace.sh PATH/TO/kestrova CASE}
case_name=${2:?usage: wayland_pace.sh PATH/TO/kestrova CASE}
# shellcheck source=tests/display/xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"
# shellcheck source=tests/display/nobody_common.sh
. "$(dirname "$0")/nobody_common.sh"
cp "$prog" "$work/kestrova"
chmod 755 "$work/kestrova"
# The game, as nobody, writes its frame log here.
mkdir -m 777 "$work/log"

# An Xvfb whose Present extension fakes vblanks at $1 Hz.
start_xvfb_at() {
  Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -fakescreenfps "$1" \
    3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  wait_for 100 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  display=":$(head -n 1 "$work/display")"
}

socket_of() { find "$work/run" -maxdepth 1 -type s -name 'wayland-[0-9]*' -printf '%f\n' | head -n 1; }
sway_up() { [ -n "$(socket_of)" ]; }
# start_sway NAME=VALUE...: sway with those variables, its socket in $wayland.
start_sway() {
  printf 'xwayland disable\noutput * resolution 640x480\n' >"$work/sway.conf"
  chmod 644 "$work/sway.conf"
  as_user WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 "$@" sway -c "$work/sway.conf"
  "${cmd[@]}" >"$work/compositor.log" 2>&1 &
  other_pid=$!
  wait_for 100 sway_up || fail "sway did not start: $(tail -n 5 "$work/compositor.log")"
  wayland=$(socket_of)
}
start_weston() {
  wayland=kestrova-pace-weston
  as_user DISPLAY="$display" weston --socket="$wayland" --idle-time=0 --backend=x11-backend.so \
    --use-pixman --width=640 --height=480
  "${cmd[@]}" >"$work/compositor.log" 2>&1 &
  other_pid=$!
  wait_for 100 test -S "$work/run/$wayland" ||
    fail "weston did not start: $(tail -n 5 "$work/compositor.log")"
}

# Runs the game on $wayland for $1 seconds (the title screen: a frame every
# frame), stopping the compositor for $2 seconds from the fifth second on
# where $2 is not 0; ends it with Escape through the compositor's keyboard
# where it has one ($3 = DISPLAY of weston's X server), else with SIGTERM
# (the log is written out on it).
run_game() {
  : >"$work/out"
  : >"$work/err"
  as_user WAYLAND_DISPLAY="$wayland" QUILLON_FRAME_LOG="$work/log/frames" "$work/kestrova"
  "${cmd[@]}" >"$work/out" 2>"$work/err" &
  app_pid=$!
  if [ "$2" != 0 ]; then
    sleep 5
    kill -STOP "$other_pid"
    sleep "$2"
    kill -CONT "$other_pid"
    sleep $(($1 - 5 - $2))
  else
    sleep "$1"
  fi
  kill -0 "$app_pid" 2>/dev/null || fail "$case_name: the game ended by itself"
  if [ -n "${3:-}" ]; then
    DISPLAY=$3 xdotool key Escape
  else
    kill -TERM "$app_pid"
  fi
  wait_for 30 gone "$app_pid" || fail "$case_name: still running 3 s after the end was asked"
  local status=0
  wait "$app_pid" || status=$?
  app_pid=
  if [ -n "${3:-}" ]; then
    [ "$status" -eq 0 ] || fail "$case_name: exit status $status after Escape"
  else
    [ "$status" -eq 143 ] || fail "$case_name: exit status $status after SIGTERM, expected 143"
  fi
  [ -s "$work/log/frames" ] || fail "$case_name: no frame log"
}

# pace MODE: checks the log (lines "RETURN DEADLINE", or "RETURN DEADLINE
# SHOWN COUNTER" once the backend told of a frame shown, "-" for what it did
# not tell) from frame 60 on (the window is shown by then) over the next
# 10 s: 600 returns +-1 %, none before its moment, and:
#   deadlines  the moments 1/60 s apart (16666666 or 16666667 ns) but for a
#              few restarts, and no frame said to be shown;
#   vblanks    frames shown at the 50 Hz vblanks: 500 +-3 % of them, each at
#              the msc after the last one's (a few missed vblanks aside),
#              within 100 ms of the frame's own moment (our clock);
#   stopped    as vblanks, but frames go unshown while the compositor is
#              stopped: returns never more than 50 ms apart.
pace() {
  awk -v mode="$1" '
    NF != 2 && NF != 4 { bad++; next }
    { n++; r[n] = $1; d[n] = $2; s[n] = NF == 4 ? $3 : "-"; c[n] = NF == 4 ? $4 : "-" }
    END {
      if (bad) { printf "FAIL: %d lines of the log are not RETURN DEADLINE [SHOWN COUNTER]\n", bad; exit 1 }
      if (n < 700) { printf "FAIL: only %d frames in the log\n", n; exit 1 }
      start = r[60]
      for (i = 61; i <= n && r[i] < start + 10e9; i++) {
        frames++
        if (r[i] < d[i]) ahead++
        if (r[i] - r[i - 1] > gap) gap = r[i] - r[i - 1]
        step = d[i] - d[i - 1]
        if (step == 16666666 || step == 16666667) exact++
        if (s[i] == "-") continue
        shown++
        if (s[i] - d[i] > 100e6 || d[i] - s[i] > 100e6) offclock++
        if (c[i] == "-") uncounted++
        else if (last != "" && c[i] - last != 1) skips++
        last = c[i]
      }
      printf "%s: %d frames in 10 s, %d deadlines 1/60 s after the last; %d shown, %d at an msc not the last one'"'"'s plus one; longest gap %.1f ms\n",
        mode, frames, exact, shown, skips, gap / 1e6
      if (frames < 594 || frames > 606) { printf "FAIL: %d frames in 10 s, expected 600 +-1 %%\n", frames; exit 1 }
      if (ahead) { printf "FAIL: %d frames returned before their moment\n", ahead; exit 1 }
      if (mode == "deadlines") {
        if (exact < frames - 5) { printf "FAIL: the pace left the 1/60 s deadlines\n"; exit 1 }
        if (shown) { printf "FAIL: %d frames said to be shown, on a clock not ours\n", shown; exit 1 }
        exit 0
      }
      if (offclock) { printf "FAIL: %d frames shown over 100 ms from their moment: not our clock\n", offclock; exit 1 }
      if (uncounted) { printf "FAIL: %d frames shown without their msc\n", uncounted; exit 1 }
      if (mode == "vblanks") {
        if (shown < 485 || shown > 515) { printf "FAIL: %d frames shown in 10 s, expected 500 +-3 %%\n", shown; exit 1 }
        if (skips > 10) { printf "FAIL: %d shown frames not at the next msc\n", skips; exit 1 }
      }
      if (mode == "stopped") {
        if (shown > 485) { printf "FAIL: %d frames shown in 10 s with the compositor stopped for 2 s\n", shown; exit 1 }
        if (gap > 50e6) { printf "FAIL: the game stalled %.1f ms\n", gap / 1e6; exit 1 }
      }
    }' "$work/log/frames" || fail "$case_name: pace"
}

case $case_name in
  sway-headless)
    start_sway WLR_BACKENDS=headless
    run_game 12 0
    pace deadlines
    ;;
  sway-vblanks)
    start_xvfb_at 50
    start_sway WLR_BACKENDS=x11 DISPLAY="$display"
    run_game 12 0
    pace vblanks
    ;;
  weston-raw)
    start_xvfb_at 60
    start_weston
    run_game 12 0 "$display"
    pace deadlines
    ;;
  sway-stopped)
    start_xvfb_at 50
    start_sway WLR_BACKENDS=x11 DISPLAY="$display"
    run_game 12 2
    pace stopped
    ;;
  *) fail "no case $case_name" ;;
esac
echo "wayland pace test $case_name passed"
