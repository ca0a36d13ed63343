#!/usr/bin/env bash
# The real game started under address-space limits (ulimit -v) from where the
# loader itself fails up to where the game runs, in steps of STEP KB (20): at
# every limit it either ends at once with status 1 and one line of ours on
# stderr, or it runs (its window shows and Escape ends it with 0). An abort, a
# crash, a hang or a library's own report fails. The dynamic loader's own
# failure (status 127, before any code of ours runs) is let be.
#
# On a large screen (SCREEN, 640x480 by default) the window surface and the
# threads that present and scale are started under the limit too.
#
#   xvfb_memory_limit.sh PATH/TO/kestrova [STEP [SCREEN]]
set -euo pipefail

prog=${1:?usage: xvfb_memory_limit.sh PATH/TO/kestrova [STEP [SCREEN]]}
step=${2:-20}
screen=${3:-640x480}
# shellcheck source=tests/display/xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"

start_xvfb "$screen"

# run_at LIMIT: the game under LIMIT KB of address space; sets `outcome` to
# loader, ours (one line and status 1), runs, or a failure's description.
run_at() {
  local limit=$1 status=0 i
  DISPLAY=$display bash -c 'ulimit -v "$1" && exec "$2"' _ "$limit" "$prog" \
    >"$work/out" 2>"$work/err" </dev/null &
  app_pid=$!
  for ((i = 0; i < 100; ++i)); do
    kill -0 "$app_pid" 2>/dev/null || break
    if ((i % 5 == 4)) && DISPLAY=$display xdotool search --onlyvisible --pid "$app_pid" \
      --name '^KESTROVA$' >/dev/null 2>&1; then
      DISPLAY=$display xdotool key Escape
      wait_for 50 gone "$app_pid" || break
      wait "$app_pid" || status=$?
      app_pid=
      if [ "$status" -eq 0 ] && [ ! -s "$work/err" ]; then
        outcome=runs
      else
        outcome="ran, then status $status after Escape"
      fi
      return
    fi
    sleep 0.1
  done
  if kill -0 "$app_pid" 2>/dev/null; then
    kill -KILL "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=
    outcome="still running after 10 s and no window"
    return
  fi
  wait "$app_pid" || status=$?
  app_pid=
  local lines
  lines=$(wc -l <"$work/err")
  if [ "$status" -eq 127 ] && ! grep -q '^kestrova:' "$work/err"; then
    outcome=loader
  elif [ "$status" -eq 1 ] && [ "$lines" -eq 1 ] && grep -q '^kestrova: ..*' "$work/err" &&
    [ ! -s "$work/out" ]; then
    outcome=ours
  else
    outcome="status $status, $lines lines on stderr"
  fi
}

# Where the loader stops failing, in steps of 1 MB; the fine scan starts 1 MB
# below.
limit=8000
while :; do
  run_at "$limit"
  [ "$outcome" = loader ] || break
  limit=$((limit + 1000))
  [ "$limit" -lt 100000 ] || fail "the loader fails even at $limit KB"
done
start=$((limit - 1000))

failures=0
ours_seen=0
last=
for ((limit = start; ; limit += step)); do
  [ "$limit" -lt $((start + 200000)) ] || fail "the game did not run up to $limit KB"
  run_at "$limit"
  case "$outcome" in
    loader | runs) ;;
    ours) ours_seen=$((ours_seen + 1)) ;;
    *)
      echo "FAIL: $limit KB: $outcome" >&2
      sed 's/^/  stderr: /' "$work/err" | head -n 8 >&2
      failures=$((failures + 1))
      ;;
  esac
  # Each change of outcome, to show the windows found.
  this="$outcome $(head -n 1 "$work/err" 2>/dev/null)"
  [ "$this" = "$last" ] || echo "$limit KB: $this"
  last=$this
  [ "$outcome" = runs ] && break
done

[ "$ours_seen" -gt 0 ] || fail "no limit gave our own failure line: the scan saw nothing of ours"
[ "$failures" -eq 0 ] || fail "$failures limits ended badly"
echo "memory limit test passed on $screen: $start to $limit KB in steps of $step, $ours_seen clean failures"
