#!/usr/bin/env bash
# The X11 presenter alone (presenter_stress) on a virtual X display of its
# own, 3840x2160 unless given, in the way given (stress unless given; see
# presenter_stress_main.cpp): it must end with status 0.
#
#   presenter_xvfb.sh PATH/TO/presenter_stress [WxH] [stress|expose|wait]
set -uo pipefail

prog=${1:?usage: presenter_xvfb.sh PATH/TO/presenter_stress [WxH] [stress|expose|wait]}
# shellcheck source=tests/display/xvfb_common.sh
. "$(dirname "$0")/xvfb_common.sh"

start_xvfb "${2:-3840x2160}"
: >"$work/out"
: >"$work/err"
DISPLAY=$display "$prog" "${3:-stress}" >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || fail "presenter_stress ended with status $status"
cat "$work/out"
