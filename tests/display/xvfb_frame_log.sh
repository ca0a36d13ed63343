#!/usr/bin/env bash
# The real game's frame log (KESTROVA_FRAME_LOG) where the program does not
# end by Escape or the file cannot take it, on a virtual X display of its own:
#   - SIGTERM or SIGINT during a round: the process ends by that signal, and
#     the log holds every frame up to it, "RETURN DEADLINE" a line, the
#     returns increasing;
#   - a FIFO with no reader as the path: the game starts, says so in one
#     line, and Escape still ends it at once with 0;
#   - a FIFO whose reader leaves after a few lines, and a full disk
#     (/dev/full): one line, the game plays on, Escape ends it.
#
#   xvfb_frame_log.sh PATH/TO/kestrova
set -euo pipefail

prog=${1:?usage: xvfb_frame_log.sh PATH/TO/kestrova}
# shellcheck source=tests/display/xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"

start_xvfb 640x480

# start_game LOG: the game with its frame log at LOG, its window shown.
# SIGINT as a terminal would deliver it: a script's background jobs
# otherwise start with it ignored.
start_game() {
  : >"$work/out"
  : >"$work/err"
  DISPLAY=$display KESTROVA_FRAME_LOG="$1" env --default-signal=INT "$prog" \
    </dev/null >"$work/out" 2>"$work/err" &
  app_pid=$!
  DISPLAY=$display timeout 10 xdotool search --sync --onlyvisible --pid "$app_pid" \
    --name '^KESTROVA$' >/dev/null || fail "no window named KESTROVA appeared"
}

# end_with_escape WHAT: Escape ends the game within 2 s with status 0.
end_with_escape() {
  local status=0
  DISPLAY=$display xdotool key Escape
  wait_for 20 gone "$app_pid" || fail "$1: still running 2 s after Escape"
  wait "$app_pid" || status=$?
  app_pid=
  [ "$status" -eq 0 ] || fail "$1: exit status $status after Escape, expected 0"
}

# one_line WHAT PATTERN: stderr is exactly one line of ours matching PATTERN.
one_line() {
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$1: expected exactly one line on stderr"
  grep -q "^kestrova: frame log: $2" "$work/err" || fail "$1: unexpected message"
  echo "ok: $1: $(cat "$work/err")"
}

for signal in TERM INT; do
  start_game "$work/frames"
  sleep 1
  DISPLAY=$display xdotool key space
  sleep 2
  kill "-$signal" "$app_pid"
  status=0
  wait_for 20 gone "$app_pid" || fail "SIG$signal: still running after 2 s"
  wait "$app_pid" || status=$?
  app_pid=
  expected=$((128 + $(kill -l "$signal")))
  [ "$status" -eq "$expected" ] || fail "SIG$signal: exit status $status, expected $expected"
  [ -f "$work/frames" ] || fail "SIG$signal: no frame log written"
  # About 3 s of frames: at least 2.5 s of them, every line two integers
  # (then, once the backend tells when frames were shown, the time and vblank
  # count, or "-"), each return later than the one before.
  awk '
    !/^[0-9]+ [0-9]+( ([0-9]+|-) ([0-9]+|-))?$/ { printf "line %d is not RETURN DEADLINE [SHOWN COUNTER]: %s\n", NR, $0; bad = 1; exit 1 }
    NR > 1 && $1 <= prev { printf "line %d is not later than the one before\n", NR; bad = 1; exit 1 }
    { prev = $1 }
    END { if (!bad && NR < 150) { printf "only %d frames logged in about 3 s\n", NR; exit 1 } }
  ' "$work/frames" || fail "SIG$signal: frame log"
  echo "ok: SIG$signal: status $status, $(wc -l <"$work/frames") frames logged"
  rm -f "$work/frames"
done

mkfifo "$work/fifo"
start_game "$work/fifo"
end_with_escape "a FIFO with no reader"
one_line "a FIFO with no reader" "cannot open $work/fifo: .*; running without it"

# A reader that goes away: the next write finds no reader, which must be a
# failure to say, not a SIGPIPE that kills the game.
mkfifo "$work/fifo2"
head -n 5 "$work/fifo2" >"$work/head" &
other_pid=$!
start_game "$work/fifo2"
sleep 2.5
kill -0 "$app_pid" 2>/dev/null || fail "a reader that left: the game ended"
end_with_escape "a reader that left"
one_line "a reader that left" "cannot write $work/fifo2: Broken pipe; no more frames are logged"
wait "$other_pid" || true
other_pid=
[ "$(wc -l <"$work/head")" -eq 5 ] || fail "a reader that left: it did not get its 5 lines"

start_game /dev/full
sleep 1.5
kill -0 "$app_pid" 2>/dev/null || fail "a full disk: the game ended"
end_with_escape "a full disk"
one_line "a full disk" "cannot write /dev/full: .*; no more frames are logged"

echo "frame log test passed on $display"
