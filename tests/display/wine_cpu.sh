#!/usr/bin/env bash
# What a round of kestrova.exe costs under Wine: the CPU time (user + system,
# from /proc) of the game's process and of the prefix's wineserver over a few
# seconds of play, each against a limit. A frame wait that spins, or wakes
# again at once (a waitable timer due in the past), keeps the pace but costs
# several times the limits, a third of a core in the wineserver. The frame log
# must show the game presenting at 60 Hz throughout, so that a stalled game
# cannot pass for a frugal one.
#
#   wine_cpu.sh PATH/TO/kestrova.exe [SECONDS]   (environment: see wine_common.sh)
#
# The limits lie between what the game costs and what that fault costs, four
# runs of each on a 1280x1024 Xvfb (the picture stretched to 1280x960), a
# 15-core KVM guest busy with other builds: kestrova.exe 14.7-16.7 % of a core
# and the wineserver 1.2-1.6 %; with the timer due in the past (an absolute
# due time, in 1601) 49-57 % and 32-36 %, the pace held at 16.667 ms.
set -euo pipefail
game=${1:?usage: wine_cpu.sh PATH/TO/kestrova.exe [SECONDS]}
seconds=${2:-5}
# shellcheck source=tests/display/wine_common.sh
. "$(dirname "$0")/wine_common.sh"

GAME_LIMIT=30    # % of one core: about twice the game's cost
SERVER_LIMIT=8   # five times the wineserver's, a quarter of the fault's

# The CPU time of process $1 so far, in clock ticks. The name in the second
# field may hold spaces; the fields after it do not.
ticks() {
  local stat
  stat=$(cat "/proc/$1/stat") || return 1
  stat=${stat##*) }
  awk '{ print $12 + $13 }' <<<"$stat"
}
# The wineserver of $WINEPREFIX: it works in a folder named after the
# prefix's device and inode.
server_pid() {
  local folder proc
  folder=$(stat -c '%d %i' "$WINEPREFIX" | awk '{ printf "server-%x-%x", $1, $2 }')
  for proc in /proc/[0-9]*; do
    case "$(readlink "$proc/cwd" 2>/dev/null)" in
      */"$folder") echo "${proc#/proc/}"; return 0 ;;
    esac
  done
  return 1
}
shoot() { import -window root -depth 8 "rgb:$work/$1.rgb" 2>>"$work/err"; }
# Two screenshots a moment apart differ: the lines are moving.
moving() {
  shoot a && sleep 0.2 && shoot b && ! cmp -s "$work/a.rgb" "$work/b.rgb"
}

export QUILLON_FRAME_LOG="Z:$work/frames"
start_app "$game" KESTROVA
sleep 1
xdotool key space
wait_for 20 moving || fail "Space did not start a round"
server=$(server_pid) || fail "no wineserver for $WINEPREFIX"
hz=$(getconf CLK_TCK)

game_before=$(ticks "$app_pid") || fail "the game has ended"
server_before=$(ticks "$server") || fail "the wineserver has ended"
start=$(date +%s%N)
sleep "$seconds"
game_after=$(ticks "$app_pid") || fail "the game ended during the round"
server_after=$(ticks "$server") || fail "the wineserver ended during the round"
end=$(date +%s%N)
moving || fail "the round was not going on any more"
escape_exits

# Percent of one core, with one decimal.
percent() { awk -v t="$1" -v hz="$hz" -v ns="$((end - start))" 'BEGIN { printf "%.1f", 100 * t / hz / (ns / 1e9) }'; }
game_cpu=$(percent $((game_after - game_before)))
server_cpu=$(percent $((server_after - server_before)))

# The pace over the whole run: the game presented all along.
[ -s "$work/frames" ] || fail "no frame log"
read -r intervals mean longest < <(awk 'NR > 1 { d = ($1 - last) / 1e6; n++; sum += d; if (d > max) max = d }
  { last = $1 } END { printf "%d %.3f %.3f\n", n, sum / n, max }' "$work/frames")
echo "  cpu over $(awk -v ns="$((end - start))" 'BEGIN { printf "%.1f", ns / 1e9 }') s of a round:" \
  "kestrova.exe $game_cpu % of a core (limit $GAME_LIMIT), wineserver $server_cpu % (limit $SERVER_LIMIT);" \
  "$intervals frames, mean $mean ms, longest $longest ms"
awk -v m="$mean" -v l="$longest" 'BEGIN { exit !(m >= 16.167 && m <= 17.167 && l < 250) }' ||
  fail "the game did not present at 60 Hz throughout: mean $mean ms, longest $longest ms"
awk -v g="$game_cpu" -v s="$server_cpu" -v gl="$GAME_LIMIT" -v sl="$SERVER_LIMIT" \
  'BEGIN { exit !(g <= gl && s <= sl) }' ||
  fail "a round costs too much: kestrova.exe $game_cpu % of a core (limit $GAME_LIMIT), wineserver $server_cpu % (limit $SERVER_LIMIT)"
echo "wine cpu test passed"
