# Window managers on an Xvfb of our own, for the scripts that run a program
# under one (wm_game.sh). Source it after xvfb_common.sh, with DISPLAY set to
# that Xvfb; it ends the window manager, xev and the other window on exit.
# shellcheck shell=bash disable=SC2034,SC2154

wm_pid=
wm_cpu_pid=
xev_pid=
other_window=

wm_cleanup() {
  local pid
  for pid in "$xev_pid" "$wm_pid"; do
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  done
  cleanup
}
trap wm_cleanup EXIT

# start_wm openbox|xfwm4|mutter: starts it with a home of its own, waits until
# it manages the screen, and sets $wm_pid (to end) and $wm_cpu_pid (the
# window manager's own process, whose CPU is measured). xfwm4 and mutter read
# their settings over D-Bus: each gets a session bus of its own.
start_wm() {
  mkdir -p "$work/home"
  local cmd
  case $1 in
    openbox) cmd=(openbox --sm-disable) ;;
    # Its compositor on, as Xfce starts it.
    xfwm4) cmd=(dbus-run-session -- xfwm4 --compositor=on --replace) ;;
    # GNOME's window manager on X11; it always composites.
    mutter) cmd=(dbus-run-session -- mutter --x11 --replace --sm-disable) ;;
    *) fail "no such window manager: $1" ;;
  esac
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
    XDG_DATA_HOME="$work/home/.local/share" NO_AT_BRIDGE=1 "${cmd[@]}" >"$work/wm.log" 2>&1 &
  wm_pid=$!
  wait_for 150 wm_running || fail "$1 did not take the screen: $(tail -n 5 "$work/wm.log")"
  if [ "$1" = openbox ]; then
    wm_cpu_pid=$wm_pid
  else
    wm_cpu_pid=$(pgrep -P "$wm_pid" -x "$1") || fail "no $1 process under $wm_pid"
  fi
  # A compositor takes the screen's selection a moment after the check window.
  sleep 1
}
wm_running() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# ticks PID: the CPU time of the process (all threads), in clock ticks.
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# cpu_percent PID SECONDS: its CPU over that time, in percent of a core.
cpu_percent() {
  local before
  before=$(ticks "$1")
  sleep "$2"
  awk -v a="$before" -v b="$(ticks "$1")" -v s="$2" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%.1f\n", (b - a) * 100 / (s * hz) }'
}
# round_cpu GAME XVFB WM SECONDS: the three over the same time, as $cpu_game,
# $cpu_xvfb and $cpu_wm.
round_cpu() {
  local g x w hz
  hz=$(getconf CLK_TCK)
  g=$(ticks "$1") x=$(ticks "$2") w=$(ticks "$3")
  sleep "$4"
  read -r cpu_game cpu_xvfb cpu_wm < <(awk -v s="$4" -v hz="$hz" \
    -v g="$(($(ticks "$1") - g))" -v x="$(($(ticks "$2") - x))" -v w="$(($(ticks "$3") - w))" \
    'BEGIN { f = 100 / (s * hz); printf "%.1f %.1f %.1f\n", g * f, x * f, w * f }')
}

# geometry WINDOW: "X Y WxH state" from xwininfo.
geometry() {
  xwininfo -id "$1" 2>/dev/null | awk '
    /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
    /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } /Map State:/ { m = $NF }
    END { print x, y, w "x" h, m }'
}
screen_size() { xdpyinfo | awk '/dimensions:/ { print $2 }'; }
# covers_monitor WINDOW: shown at (0, 0) at the screen's size.
covers_monitor() { [ "$(geometry "$1")" = "0 0 $(screen_size) IsViewable" ]; }
# full_screen WINDOW: covers the monitor, in the window manager's full-screen
# state (above every panel; mutter counts its damage only then).
full_screen() {
  covers_monitor "$1" && xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_FULLSCREEN
}
# iconic WINDOW: the window manager has iconified it.
iconic() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q 'window state: Iconic'; }
active_is() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }

# start_other: a second X client, a small window the focus can go to.
start_other() {
  xmessage -geometry 300x80+100+100 "another program" >/dev/null 2>&1 &
  other_pid=$!
  other_window=$(timeout 10 xdotool search --sync --onlyvisible --name '^xmessage$' | head -n 1) ||
    fail "no second X window"
}
activate() { xdotool windowactivate "$1" 2>/dev/null || true; }

# wm_state_changes: how many times xev saw the window's WM_STATE change.
wm_state_changes() { grep -c 'atom 0x[0-9a-f]* (WM_STATE)' "$work/xev.log" || true; }
wm_state_changes_above() { [ "$(wm_state_changes)" -gt "$1" ]; }

# round_trip WINDOW activate|alt_tab [KEY]: the focus goes to the other window
# (activated, or by Alt+Tab) and comes back the same way; KEY, when given, is
# pressed while away. The window must iconify, keep the monitor's size while
# iconic, and cover it again when back; every size it had meanwhile must be
# the monitor's.
round_trip() {
  local win=$1 way=$2 size
  size=$(screen_size)
  wait_for 30 active_is "$win" || activate "$win"
  wait_for 50 active_is "$win" || fail "$way: the window does not have the focus to begin with"
  : >"$work/xev.log"
  stdbuf -oL xev -id "$win" -event structure -event property >"$work/xev.log" 2>&1 &
  xev_pid=$!
  sleep 0.3
  if [ "$way" = activate ]; then activate "$other_window"; else xdotool key alt+Tab; fi
  wait_for 50 iconic "$win" || fail "$way: not iconified when the focus went away: $(geometry "$win")"
  local g
  g=$(geometry "$win")
  [ "${g% *}" = "0 0 $size" ] || fail "$way: while iconic the window is $g, not $size"
  if [ $# -ge 3 ]; then
    xdotool key "$3"
    sleep 0.3
  fi
  if [ "$way" = activate ]; then
    activate "$win"
  else
    wait_for 30 active_is "$other_window" || fail "$way: the other window does not have the focus"
    # xfwm4 now and then (about one time in eighty) takes no notice of the
    # switch back to an iconic window: one whose WM_STATE the window manager
    # has not touched 2 s after gets a second press, as a player would give
    # it. A window brought back and iconic again is not pressed for.
    local iconified
    wait_for 20 wm_state_changes_above 0 || fail "$way: xev saw no WM_STATE change"
    iconified=$(wm_state_changes)
    xdotool key alt+Tab
    wait_for 20 wm_state_changes_above "$iconified" || xdotool key alt+Tab
  fi
  wait_for 50 full_screen "$win" || fail "$way: not back at full screen: $(geometry "$win"), $(
    xprop -id "$win" _NET_WM_STATE)"
  wait_for 30 active_is "$win" || fail "$way: no focus back"
  sleep 0.5
  kill "$xev_pid" 2>/dev/null || true
  wait "$xev_pid" 2>/dev/null || true
  xev_pid=
  # The iconic state came and went: xev was listening.
  grep -q 'atom 0x[0-9a-f]* (WM_STATE)' "$work/xev.log" || fail "$way: xev saw no WM_STATE change"
  local sizes
  sizes=$(awk '/ConfigureNotify/ { getline; for (i = 1; i < NF; ++i) if ($i == "width") {
      w = $(i + 1); h = $(i + 3); sub(",", "", w); sub(",", "", h); print w "x" h } }' \
    "$work/xev.log" | sort -u | tr '\n' ' ')
  for s in $sizes; do
    [ "$s" = "$size" ] || fail "$way: the window was $s on the way (sizes: $sizes)"
  done
}

# in_round: two shots a moment apart differ, and the bars left of the
# picture are black.
in_round() {
  import -window root -depth 8 "rgb:$work/r1.rgb" 2>>"$work/err" || return 1
  sleep 0.3
  import -window root -depth 8 "rgb:$work/r2.rgb" 2>>"$work/err" || return 1
  ! cmp -s "$work/r1.rgb" "$work/r2.rgb" || return 1
  local w h
  IFS=x read -r w h <<<"$(screen_size)"
  [ "$(convert -size "${w}x$h" -depth 8 "rgb:$work/r2.rgb" -crop "$(((w - h * 4 / 3) / 2))x$h+0+0" \
    -format '%[fx:maxima]' info:)" = 0 ]
}
