#!/usr/bin/env bash
# Prints the Debian mirror this machine's apt uses (its first main archive in
# /etc/apt/sources.list*, security and updates suites aside), or Debian's
# own redirector when apt names none.
set -euo pipefail
mirror=$(
  shopt -s nullglob
  {
    # One-line form: "deb [options] URI SUITE COMPONENTS..."
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]\+\)[[:space:]]\+\([^[:space:]-]\+\)[[:space:]].*/\2 \3/p' "$f"
    done
    # deb822 form: URIs: and Suites: in the same paragraph.
    for f in /etc/apt/sources.list.d/*.sources; do
      awk '/^URIs:/ { uri = $2 } /^Suites:/ { suite = $2 }
           /^[[:space:]]*$/ { if (uri != "") print uri, suite; uri = ""; suite = "" }
           END { if (uri != "") print uri, suite }' "$f"
    done
  } | awk '$2 !~ /-/ && $1 ~ /\/debian\/?$/ { sub(/\/$/, "", $1); print $1; exit }'
)
echo "${mirror:-http://deb.debian.org/debian}"
