#!/usr/bin/env bash
# The real game's pace on a virtual X display of its own, from its frame log
# (QUILLON_FRAME_LOG: every PresentFrame return and its deadline): a few
# hundred frames on the title screen and in a round, none ahead of the pace,
# the deadlines 1/60 s apart and the returns on them. A log with too few
# frames fails too.
#
#   xvfb_pace.sh PATH/TO/kestrova
set -uo pipefail

prog=${1:?usage: xvfb_pace.sh PATH/TO/kestrova}
# shellcheck source=tests/display/xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"

# Without MIT-SHM: the pace on deadlines, as on any server where frames cannot
# go through Present (which Xvfb cannot leave out); with it, the pace follows
# Present's vblanks instead (xvfb_present.sh).
start_xvfb 640x480 -extension MIT-SHM

: >"$work/out"
: >"$work/err"
DISPLAY=$display QUILLON_FRAME_LOG="$work/frames" "$prog" >"$work/out" 2>"$work/err" &
app_pid=$!
DISPLAY=$display timeout 10 xdotool search --sync --onlyvisible --name '^KESTROVA$' >/dev/null ||
  fail "no window named KESTROVA appeared"
# Two and a half seconds of title, then Space and three seconds of a round.
sleep 2.5
DISPLAY=$display xdotool key space
sleep 3
DISPLAY=$display xdotool key Escape
wait_for 20 gone "$app_pid" || fail "still running 2 s after Escape"
wait "$app_pid"
status=$?
app_pid=
[ "$status" -eq 0 ] || fail "exit status $status after Escape, expected 0"
[ -f "$work/frames" ] || fail "no frame log written"

# The frames after the first 30 (the window is mapped and shown meanwhile).
# Each line of the log is a return and the deadline that frame waited for, in
# ns, so the pace is read, not guessed from the returns: a wake-up that comes
# late on a busy machine makes one return late and the next interval short
# while the deadlines stay where they were, and a frame that comes back after
# its successor's deadline restarts the pace from that moment (a late frame
# is not made up). What must hold:
# - no frame returns before its deadline (the backend sleeps);
# - each deadline is 1/60 s after the one before (in whole nanoseconds:
#   16666666 or 16666667), or later at a restart, never earlier;
# - restarts are rare: a pace that restarted at every frame would drift;
# - half the frames return within 1 ms of their deadline.
awk '
  NF != 2 && NF != 4 { if (!malformed++) printf "FAIL: line %d of the frame log is not RETURN DEADLINE [SHOWN COUNTER]: %s\n", NR, $0 }
  NR > 31 {
    n++
    step = $2 - prev_deadline
    sum += $1 - prev_return
    if (step < 16666666) { early++; if (early <= 5) printf "deadline %d only %d ns after the one before\n", NR, step }
    else if (step > 16666667) restarts++
  }
  NR > 30 {
    printf "%.6f\n", ($1 - $2) / 1e6 >LATE
    if ($1 < $2) { ahead++; if (ahead <= 5) printf "frame %d returned %.3f ms before its deadline\n", NR, ($2 - $1) / 1e6 }
  }
  { prev_return = $1; prev_deadline = $2 }
  END {
    if (malformed) exit 1
    if (n < 300) { printf "FAIL: only %d intervals in the frame log, expected at least 300\n", n; exit 1 }
    close(LATE)
    while ((("sort -n " LATE) | getline v) > 0) late[++m] = v
    median = late[int((m + 1) / 2)]
    printf "%d intervals: mean %.4f ms, %d restarts of the pace, lateness median %.3f ms, p99 %.3f ms, max %.3f ms\n", n, sum / n / 1e6, restarts, median, late[int(m * 0.99)], late[m]
    if (ahead > 0) { printf "FAIL: %d frames returned before their deadline\n", ahead; exit 1 }
    if (early > 0) { printf "FAIL: %d deadlines less than 1/60 s after the one before\n", early; exit 1 }
    if (restarts > RESTARTS) { printf "FAIL: %d restarts of the pace, expected at most %d\n", restarts, RESTARTS; exit 1 }
    if (median > 1) { printf "FAIL: half the frames returned over %.3f ms after their deadline\n", median; exit 1 }
  }' RESTARTS=5 LATE="$work/late" "$work/frames" || fail "pace"

echo "xvfb pace test passed on $display"
