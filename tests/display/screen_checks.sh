# Checks of a 640x480 screenshot, shared by the scripts that look at the real
# game: the sourcing script keeps its shots as $work/NAME.rgb (8-bit RGB) and
# defines shoot NAME, which takes one.
# shellcheck shell=bash disable=SC2154

# The colour of pixel ($2, $3) of shot $1 as "r g b".
pixel() {
  od -An -tu1 -j $((($3 * 640 + $2) * 3)) -N 3 "$work/$1.rgb" | xargs
}

# The number of white pixels in the box x $2..$3, y $4..$5 of shot $1.
white_in() {
  local y count=0
  for ((y = $4; y <= $5; ++y)); do
    count=$((count + $(od -An -v -tu1 -w3 -j $(((y * 640 + $2) * 3)) -N $((($3 - $2 + 1) * 3)) \
      "$work/$1.rgb" | grep -c '255 *255 *255')))
  done
  echo "$count"
}

# The title's fixed cross: 2 pixels wide through the centre, yellow.
title_shown() {
  shoot title || return 1
  local at
  for at in "100 239" "100 240" "600 240" "319 100" "320 100" "320 400"; do
    [ "$(pixel title "${at% *}" "${at#* }")" = "255 255 0" ] || return 1
  done
}
