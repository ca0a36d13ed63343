# The key cases of tests/support/key_table.txt for the tests that press keys
# with xdotool. Source it; key_cases prints one case a line, as
# "XDOTOOL KEYS|WANT" with WANT "CODE:1" for a key of the set and empty for a
# dropped one.
# shellcheck shell=bash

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
