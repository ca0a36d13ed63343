#!/bin/bash
# tools/frame_audit's statuses: --check 1 for a doubled or a skipped frame,
# 0 for a clean log (and for any log without --check), 2 for a line of
# another form or no log.
set -euo pipefail
audit=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

printf '%s\n' "1000 990" "2000 1990 2100 7" "3000 2990 3100 8" "4000 3990 4100 9" >"$work/clean"
printf '%s\n' "1000 990 1100 7" "2000 1990 3100 9" >"$work/doubled"
printf '%s\n' "1000 990 1100 7" "2000 1990 2100 8" "3000 2990 3050 8" "4000 3990 4100 9" >"$work/skipped"
printf '%s\n' "1000 990" "2000 1990" >"$work/returns"
printf '%s\n' "1000 990 1100 7" "2000 oops" >"$work/bad"

# expect STATUS ARGS...: frame_audit ARGS exits with STATUS.
expect() {
  local want=$1 got=0
  shift
  "$audit" "$@" >"$work/out" 2>&1 || got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAIL: frame_audit $*: status $got, expected $want"
    cat "$work/out"
    failed=1
  else
    echo "ok: frame_audit $*: status $got"
  fi
}

expect 0 --check "$work/clean"
expect 1 --check "$work/doubled"
expect 1 --check "$work/skipped"
expect 0 "$work/doubled"
expect 0 --check "$work/returns"
expect 2 --check "$work/bad"
expect 2 --check "$work/none"
expect 2

"$audit" "$work/doubled" >"$work/out"
grep -qx 'doubled *1' "$work/out" || { echo "FAIL: the table does not say 1 doubled:"; cat "$work/out"; failed=1; }
exit "$failed"
