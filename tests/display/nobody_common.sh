# Shared by the tests whose servers refuse root (sway, weston): a runtime
# folder and a home of their own in $work, and as_user. Source it after
# xvfb_common.sh. The variables are the sourcing script's.
# shellcheck shell=bash disable=SC2034,SC2154

chmod 755 "$work"
mkdir -m 700 "$work/run" "$work/home"
setpriv=()
if [ "$(id -u)" -eq 0 ]; then
  chown 65534:65534 "$work/run" "$work/home"
  setpriv=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

# as_user [NAME=VALUE...] COMMAND...: sets `cmd` to COMMAND in a clean
# environment (no DISPLAY unless given), as nobody when we are root.
as_user() {
  local vars=()
  while [[ "$1" == *=* ]]; do
    vars+=("$1")
    shift
  done
  [ -n "${ASAN_OPTIONS:-}" ] && vars+=("ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0")
  [ -n "${UBSAN_OPTIONS:-}" ] && vars+=("UBSAN_OPTIONS=$UBSAN_OPTIONS")
  cmd=(env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" "${vars[@]}"
    "${setpriv[@]}" "$@")
}
