#!/usr/bin/env bash
# The Windows kestrova.exe played under Wine on a 1280x1024 X display: the
# title screen drawn at 2x between black bars; keys other than Space and
# Escape change nothing, on the title or in a round; Space starts a game and
# shoots; a Space held through the shot shoots once, however long it repeats,
# and presses during the result zoom are forgotten;
# another program taking the focus minimises the game, coming back restores
# it, Space pressed meanwhile went elsewhere, and a fresh press shoots; Escape
# ends it with status 0; over the whole run the frames are 1/60 s apart.
#
#   wine_game.sh PATH/TO/kestrova.exe      (environment: see wine_common.sh)
set -euo pipefail
game=${1:?usage: wine_game.sh PATH/TO/kestrova.exe}
# shellcheck source=tests/display/wine_common.sh
. "$(dirname "$0")/wine_common.sh"

SCREEN_W=1280
SCREEN_H=1024
[ "$(xdotool getdisplaygeometry)" = "$SCREEN_W $SCREEN_H" ] ||
  fail "the display is $(xdotool getdisplaygeometry), not $SCREEN_W x $SCREEN_H"
# The picture lands at the largest 4:3 rectangle: 1280x960, 2x2 screen pixels
# per surface pixel, 32-pixel bars above and below.
OFF_Y=32
YELLOW="255 255 0"
BLACK="0 0 0"
OTHER_KEYS="a Return Tab BackSpace Up F1 F10 KP_1 semicolon alt+x Shift_L Control_L"

# shoot NAME: the screen as raw RGB (NAME.rgb), and the surface it shows,
# one sample per surface pixel (NAME.pic, 640x480).
shoot() {
  import -window root -depth 8 "rgb:$work/$1.rgb" 2>>"$work/err" || fail "no screenshot"
  convert -size ${SCREEN_W}x${SCREEN_H} -depth 8 "rgb:$work/$1.rgb" \
    -crop "$SCREEN_W"x$((SCREEN_H - 2 * OFF_Y))+0+$OFF_Y +repage -sample 640x480! \
    -depth 8 "rgb:$work/$1.pic"
}
# Shots NAME1 ... NAMEn taken as fast as they come, looked at afterwards.
burst() {
  local name
  for name in "$@"; do
    import -window root -depth 8 "rgb:$work/$name.rgb" 2>>"$work/err" || fail "no screenshot"
  done
  for name in "$@"; do
    convert -size ${SCREEN_W}x${SCREEN_H} -depth 8 "rgb:$work/$name.rgb" \
      -crop "$SCREEN_W"x$((SCREEN_H - 2 * OFF_Y))+0+$OFF_Y +repage -sample 640x480! \
      -depth 8 "rgb:$work/$name.pic"
  done
}
# pixel NAME X Y: surface pixel (X, Y) of shot NAME as "r g b".
pixel() { od -An -tu1 -j $((($3 * 640 + $2) * 3)) -N3 "$work/$1.pic" | awk '{print $1, $2, $3}'; }
# screen_colour_count NAME W H X Y "r g b": screen pixels of that colour in the box.
screen_colour_count() {
  convert -size ${SCREEN_W}x${SCREEN_H} -depth 8 "rgb:$work/$1.rgb" -crop "$2x$3+$4+$5" +repage \
    -depth 8 rgb:- | od -An -v -tu1 -w3 | awk -v c="$6" '$1 " " $2 " " $3 == c { n++ } END { print n + 0 }'
}
# white_count NAME W H X Y: white surface pixels in the box.
white_count() {
  convert -size 640x480 -depth 8 "rgb:$work/$1.pic" -crop "$2x$3+$4+$5" +repage -depth 8 rgb:- |
    od -An -v -tu1 -w3 | awk '$1 == 255 && $2 == 255 && $3 == 255 { n++ } END { print n + 0 }'
}
# zoom_count NAME: pixels of the result zoom's text as drawn this frame. It is
# full blue, and every frame of a game ends with a fade that takes 255 to 230
# and 230 to 207; red and green are random. The score bar is 230 white, the
# lines yellow, the square red: no blue in them.
zoom_count() {
  od -An -v -tu1 -w3 "$work/$1.pic" |
    awk '$3 == 230 && ($1 != 230 || $2 != 230) { n++ } END { print n + 0 }'
}
zoom_shown() { [ "$(zoom_count "$1")" -gt 20 ]; }
# zoom_misses NAME: whether the zoom in shot NAME is "MISS!", whose red is
# random (points are drawn with full red, 230 after the fade).
zoom_misses() {
  od -An -v -tu1 -w3 "$work/$1.pic" |
    awk '$3 == 230 && $1 != 230 { miss = 1 } END { exit !miss }'
}
# lines NAME: "x y" of the brightest yellow column and row.
lines() {
  od -An -v -tu1 -w3 "$work/$1.pic" |
    awk '{ v = ($1 < $2 ? $1 : $2) - $3; if (v < 0) v = 0; i = NR - 1; col[i % 640] += v; row[int(i / 640)] += v }
         END { bx = 0; by = 0
               for (x in col) if (col[x] > col[bx]) bx = x
               for (y in row) if (row[y] > row[by]) by = y
               print bx, by }'
}
# The title's fixed cross, 2 pixels wide through the centre, and its prompt.
title_shown() {
  local at
  for at in "100 239" "100 240" "600 240" "319 100" "320 100" "320 400"; do
    [ "$(pixel "$1" "${at% *}" "${at#* }")" = "$YELLOW" ] || return 1
  done
  [ "$(white_count "$1" 180 16 460 460)" -ge 100 ]
}
shoot_title() { shoot title && title_shown title; }
# round_running A B: shots A then B show a round going on: the lines moved
# and no result is shown.
round_running() {
  ! zoom_shown "$1" && ! zoom_shown "$2" && [ "$(lines "$1")" != "$(lines "$2")" ] &&
    ! title_shown "$2"
}
# in_round: two shots a moment apart show a round going on.
in_round() {
  burst now1
  sleep 0.25
  burst now2
  round_running now1 now2
}
# shot_seen PREFIX: one of a burst of shots shows the result zoom, which
# lasts 41 frames; sets $shot to "miss" or "hit".
shot=
shot_seen() {
  local i names=() seen=1
  for i in 1 2 3 4 5 6 7 8; do names+=("$1$i"); done
  burst "${names[@]}"
  shot=hit
  for i in "${names[@]}"; do
    zoom_shown "$i" || continue
    seen=0
    zoom_misses "$i" && shot=miss
  done
  return $seen
}
# After a shot: waits for the zoom to end, then for the title (a miss) or a
# new round (a hit); sets $after to "title" or "round".
after=
settle() {
  settle_any
  [ "$shot" = miss ] && [ "$after" = round ] && fail "a round went on after a miss"
  [ "$shot" = hit ] && [ "$after" = title ] && fail "the title came after a hit"
  return 0
}
zoom_over() { shoot settle && ! zoom_shown settle; }
settle_any() {
  wait_for 50 zoom_over || fail "the result zoom never ended"
  local i
  for ((i = 0; i < 20; ++i)); do
    if shoot_title; then after=title; return 0; fi
    if in_round; then after=round; return 0; fi
  done
  fail "neither the title nor a round after a shot"
}
# Brings the game into a round from the title or a round.
to_round() {
  if shoot_title; then
    xdotool key space
    wait_for 20 in_round || fail "Space on the title did not start a game"
  else
    in_round || fail "neither the title nor a round"
  fi
}

# Every PresentFrame return, for the pace (a Windows path: the program's own).
export QUILLON_FRAME_LOG="Z:$work/frames"
start_app "$game" KESTROVA
wait_for 100 shoot_title || fail "no title screen (centre pixel: $(pixel title 320 240))"

# --- The title: the cross, the bars, the text ----------------------------
[ "$(pixel title 100 242)" = "$BLACK" ] || fail "the cross is wider than 2 pixels"
[ "$(pixel title 322 100)" = "$BLACK" ] || fail "the cross is wider than 2 pixels"
[ "$(pixel title 320 240)" = "$YELLOW" ] || fail "no centre of the cross"
[ "$(screen_colour_count title $SCREEN_W $OFF_Y 0 0 "$BLACK")" = $((SCREEN_W * OFF_Y)) ] ||
  fail "the bar above the picture is not black"
[ "$(screen_colour_count title $SCREEN_W $OFF_Y 0 $((SCREEN_H - OFF_Y)) "$BLACK")" = \
  $((SCREEN_W * OFF_Y)) ] || fail "the bar below the picture is not black"
# "Kestrova" at 2x from (5, 5), the help lines below it, "Press SPACE to
# play..." at (460, 460); nothing white elsewhere.
kestrova=$(white_count title 140 20 0 5)
help=$(white_count title 240 30 0 30)
prompt=$(white_count title 180 16 460 460)
elsewhere=$(white_count title 300 200 330 250)
echo "  title: white pixels $kestrova (name), $help (help), $prompt (prompt), $elsewhere elsewhere"
[ "$kestrova" -ge 100 ] || fail "no title text"
[ "$help" -ge 100 ] || fail "no help text"
[ "$prompt" -ge 50 ] || fail "no prompt"
[ "$elsewhere" = 0 ] || fail "white pixels where there is no text"

# --- Other keys change nothing on the title ------------------------------
# shellcheck disable=SC2086  # a list of keys
xdotool key $OTHER_KEYS
sleep 0.5
shoot title_after_keys
cmp -s "$work/title.pic" "$work/title_after_keys.pic" || fail "other keys changed the title screen"
kill -0 "$app_pid" 2>/dev/null || fail "other keys ended the program"
echo "  other keys on the title: nothing changed"

# --- Space starts a game; other keys do not shoot ------------------------
xdotool key space
wait_for 20 in_round || fail "Space did not start a game whose lines move"
echo "  Space on the title: a game, lines at $(lines now1), then $(lines now2)"
# shellcheck disable=SC2086
xdotool key $OTHER_KEYS
in_round || fail "other keys stopped the round"
sleep 0.3
in_round || fail "other keys stopped the round"
echo "  other keys in a round: the round goes on"

# --- Space held through a shot: one shot, its repeats add nothing --------
xdotool keydown space
shot_seen held || fail "Space did not shoot"
settle
burst rep1 rep2 rep3 rep4 rep5 rep6
xdotool keyup space
for name in rep1 rep2 rep3 rep4 rep5 rep6; do
  zoom_shown "$name" && fail "a held Space shot again after the shot ($after after it)"
done
if [ "$after" = title ]; then
  for name in rep1 rep2 rep3 rep4 rep5 rep6; do
    title_shown "$name" || fail "a held Space started a game after the miss"
  done
else
  round_running rep1 rep6 || fail "the round after the hit stopped while Space was held"
fi
echo "  Space held through the shot: one shot (a $shot), then the $after, the repeats added nothing"

# --- A fresh press shoots; presses during the result zoom are forgotten ---
to_round
xdotool key space
sleep 0.15
xdotool key space
sleep 0.15
xdotool key space
shot_seen fresh || fail "a fresh Space after the held one did not shoot"
settle
burst calm1 calm2 calm3 calm4
for name in calm1 calm2 calm3 calm4; do
  zoom_shown "$name" && fail "a Space pressed during the zoom shot again ($after after it)"
done
if [ "$after" = title ]; then
  for name in calm1 calm2 calm3 calm4; do
    title_shown "$name" || fail "a Space pressed during the zoom started a game after the miss"
  done
else
  round_running calm1 calm4 || fail "the round after the hit stopped"
fi
echo "  a fresh Space shot (a $shot), then the $after; the presses during the zoom added nothing"

# --- Another program takes the focus and gives it back --------------------
to_round
focus_away
wait_for 50 window_is KESTROVA minimised ||
  fail "not minimised when another program took the focus: $(window_state KESTROVA)"
xdotool key space  # to the other program
focus_back KESTROVA
wait_for 50 window_is KESTROVA shown ||
  fail "not restored when the player came back: $(window_state KESTROVA)"
wait_for 20 in_round || fail "no round going on after coming back (Space pressed elsewhere shot?)"
xdotool key space
shot_seen back || fail "a fresh Space after coming back did not shoot"
echo "  focus round trip: minimised, restored, Space pressed elsewhere ignored, a fresh Space shot"

escape_exits

# --- The pace over the whole run, from the frame log ---------------------
[ -s "$work/frames" ] || fail "no frame log"
pace=$(awk 'NR > 1 { printf "%.6f\n", ($1 - last) / 1e6 } { last = $1 }' "$work/frames" | sort -n |
  awk '{ v[NR] = $1; sum += $1 } END { printf "%d %.4f %.3f %.3f %.3f\n", NR, sum / NR, v[int((NR + 1) / 2)], v[1], v[NR] }')
read -r intervals mean median shortest longest <<<"$pace"
echo "  pace: $intervals intervals, mean $mean ms, median $median ms, shortest $shortest ms, longest $longest ms"
# Absolute deadlines: however late single frames return under a busy Wine,
# the mean holds (a late frame is followed by a short one).
[ "$intervals" -ge 300 ] || fail "only $intervals frame intervals"
awk -v m="$mean" -v md="$median" 'BEGIN { exit !(m >= 16.617 && m <= 16.717 && md >= 16.167 && md <= 17.167) }' ||
  fail "the pace is off: mean $mean ms (16.667 +- 0.05), median $median ms (16.667 +- 0.5)"
echo "wine game test passed"
