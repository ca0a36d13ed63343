# The key cases of tests/support/key_table.txt for the tests that press keys
# with xdotool. Source it; key_cases prints one case a line, as
# "XDOTOOL KEYS|WANT" with WANT "CODE:1" for a key of the set and empty for a
# dropped one. hits_until_mark and expect read what the probe printed for one
# case from $work/out (the sourcing script's), ended by an F12;
# press_key_cases presses and checks every case.
# shellcheck shell=bash disable=SC2034,SC2154

MARK=143 # F12: ends each case, so that what came before it is the case's
read_lines=0 # the lines of $work/out read so far

key_table="$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)/key_table.txt"

key_cases() {
  [ -r "$key_table" ] || {
    echo "FAIL: cannot read $key_table" >&2
    return 1
  }
  awk -F'|' '
    function field(s) {
      gsub(/^[ \t]+|[ \t]+$/, "", s)
      if (s ~ /^".*"$/) s = substr(s, 2, length(s) - 2)
      return s
    }
    /^[ \t]*(#|$)/ { next }
    NF != 5 { printf "FAIL: %s line %d: %d fields, expected 5\n", FILENAME, FNR, NF > "/dev/stderr"; bad = 1; exit 1 }
    {
      want = field($5)
      print field($1) "|" (want == "-" ? "" : want ":1")
    }
    END { exit bad }' "$key_table"
}

# Sets $got to the probe's "key CODE HITS" lines since the last call, but
# the F12 that ends the case, as "CODE:HITS ...". It waits for that F12, then
# a little more: on a busy machine a key now and then comes after the F12
# sent behind it (seen under Wine, with Tab).
got=
mark_seen() { awk -v from="$read_lines" -v m="key $MARK 1" 'NR > from && index($0, m) == 1 { f = 1 } END { exit !f }' "$work/out"; }
hits_until_mark() {
  wait_for 50 mark_seen ||
    fail "the probe never saw F12"
  sleep 0.2
  local line codes=() marks=0
  while IFS= read -r line; do
    read_lines=$((read_lines + 1))
    line=${line%$'\r'}
    if [ "$line" = "key $MARK 1" ]; then
      marks=$((marks + 1))
      continue
    fi
    codes+=("$(echo "$line" | awk '{print $2 ":" $3}')")
  done < <(tail -n +$((read_lines + 1)) "$work/out")
  [ "$marks" -eq 1 ] || fail "$marks F12s in one case"
  got="${codes[*]}"
}

# expect WHAT WANT: what the keys since the last case gave, against WANT.
expect() {
  hits_until_mark
  [ "$got" = "$2" ] || fail "$1: got \"$got\", want \"$2\""
  echo "  $1 -> ${2:-nothing}"
}

# press_key_cases: every case of the table pressed with xdotool (on the
# DISPLAY of the environment), each followed by F12, and checked.
press_key_cases() {
  local cases keys want
  cases=$(key_cases) || fail "no key cases"
  while IFS='|' read -r keys want; do
    # shellcheck disable=SC2086  # several keys in one case
    xdotool key $keys F12
    expect "$keys" "${want//,/ }"
  done <<<"$cases"
}
