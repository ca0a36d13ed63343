#!/usr/bin/env bash
# Checks the direction of every #include "..." in the framework and the game:
#   platform/core/       -> core/ only, and no OS header or environment access
#   platform/runtime/    -> core/, runtime/, platform/platform.h
#   platform/backends/X/ -> core/, runtime/, backends/X/ (never the game, never
#                           platform.h: its names must not meet a system's own)
#   game/                -> platform/platform.h and the game's own headers
# Usage: include_graph.sh SOURCE_DIR
set -euo pipefail
root=${1:?usage: include_graph.sh SOURCE_DIR}
cd "$root"
bad=0

complain() {
  echo "include_graph: $1" >&2
  bad=1
}

# check FOLDER ALLOWED_REGEX: every quoted include in FOLDER matches the regex.
check() {
  local folder=$1 allowed=$2 file line target
  while IFS= read -r file; do
    while IFS= read -r line; do
      target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$line")
      [[ $target =~ $allowed ]] || complain "$file includes \"$target\""
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
  done < <(find "$folder" -name '*.cpp' -o -name '*.h' | sort)
}

check platform/core '^core/[a-z0-9_]+\.h$'
check platform/runtime '^(core|runtime)/[a-z0-9_]+\.h$|^platform/platform\.h$'
for backend in platform/backends/*/; do
  name=$(basename "$backend")
  check "$backend" "^(core|runtime)/[a-z0-9_]+\\.h\$|^backends/$name/[a-z0-9_]+\\.h\$"
done
check game '^[a-z0-9_]+\.h$|^platform/platform\.h$'

# The core and the game reach no operating system: no system header beyond
# the C++ library, no environment, no files.
os_headers='<(windows|mmsystem|unistd|pthread|dlfcn|SDL[^>]*|X11/[^>]*|emscripten[^>]*|sys/[^>]*|fcntl)\.h>'
for folder in platform/core game; do
  if grep -rnE "#[[:space:]]*include[[:space:]]*$os_headers" "$folder"; then
    complain "$folder includes an operating-system header (above)"
  fi
  if grep -rnE '\b(getenv|fopen|atexit|system)[[:space:]]*\(' "$folder"; then
    complain "$folder reaches the environment or files (above)"
  fi
done

[ "$bad" = 0 ] && echo "include_graph: every include points the allowed way"
exit "$bad"
