#!/usr/bin/env bash
# Runs shellcheck over every shell script of the tree, sourced files followed:
# any finding, down to style notes, fails.
#   shell_scripts.sh SOURCE_DIR
set -euo pipefail
cd "${1:?usage: shell_scripts.sh SOURCE_DIR}"
# The tree's scripts: *.sh, and the extensionless ones and templates (*.in)
# that start with bash. The file's own name decides, not its folders'.
starts_with_bash() { head -c 64 "$1" | grep -qE '^#!.*\bbash\b'; }
mapfile -t scripts < <(
  find . \( -path './build*' -o -path './.git' -o -name node_modules \) -prune -o -type f -print |
    while read -r f; do
      case "${f##*/}" in
        *.sh) echo "$f" ;;
        *.in) if starts_with_bash "$f"; then echo "$f"; fi ;;
        *.*) ;;
        *) if starts_with_bash "$f"; then echo "$f"; fi ;;
      esac
    done | sort
)
[ ${#scripts[@]} -gt 0 ] || { echo "no shell scripts found in $PWD" >&2; exit 1; }
shellcheck --external-sources "${scripts[@]}"
echo "shellcheck: ${#scripts[@]} scripts clean"
