# Shared by the tests whose servers refuse root (sway, weston): a runtime
# folder and a home of their own in $work, and as_user. Source it once $work
# exists (xvfb_common.sh makes it). The variables are the sourcing script's.
# shellcheck shell=bash disable=SC2034,SC2154

chmod 755 "$work"
mkdir -m 700 "$work/run" "$work/home"
setpriv=()
if [ "$(id -u)" -eq 0 ]; then
  chown 65534:65534 "$work/run" "$work/home"
  setpriv=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

# as_user [NAME=VALUE...] COMMAND...: sets `cmd` to COMMAND in a clean
# environment (no DISPLAY unless given), as nobody when we are root. Run as
# "${cmd[@]}": started in the background, $! is COMMAND itself (env and
# setpriv exec it), so a signal sent there reaches it.
as_user() {
  local vars=()
  while [[ "$1" == *=* ]]; do
    vars+=("$1")
    shift
  done
  # Sanitizer builds: the Wayland stack (xkbcommon, Mesa, whose drivers are
  # unloaded before the leak check) leaves memory at exit that no suppression
  # can name; the Xvfb and headless tests check our own leaks, and here every
  # other check stays on.
  [ -n "${ASAN_OPTIONS:-}" ] && vars+=("ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0")
  [ -n "${UBSAN_OPTIONS:-}" ] && vars+=("UBSAN_OPTIONS=$UBSAN_OPTIONS")
  # SIGINT as a terminal would deliver it: a script's background jobs
  # otherwise start with it ignored.
  cmd=(env -i --default-signal=INT PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
    "${vars[@]}" "${setpriv[@]}" "$@")
}
