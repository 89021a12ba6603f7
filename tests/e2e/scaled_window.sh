#!/usr/bin/env bash
# At another screen resolution, set as desktops set it (the X resource
# Xft.dpi), the window follows its own rule, not the toolkit's scaling: it
# keeps its outer size (with no window manager, its client area of 428 x 326
# is the whole X window, as at 96 dpi), and every control moves and grows by
# the new height of the text over 13. TEXT-HEIGHT is that new height: the
# window font's (-11 pixels at 96 dpi, scaled by DPI / 96) line height in
# Liberation Sans. The window is then enlarged so nothing is scrolled away,
# and "Ecrire" and "Quitter" are clicked at their scaled centres: the card
# must hold the code typed, the tool end with 0.
#   scaled_window.sh TOOL DPI TEXT-HEIGHT
set -euo pipefail
tool=$1 dpi=$2 text_height=$3
source "$(dirname "$0")/common.sh"
command -v xrdb >/dev/null || fail "xrdb is missing (scripts/install-deps.sh installs it)"

scaled() { echo $((($1 * text_height + 6) / 13)); }
centre() { # LEFT TOP WIDTH HEIGHT at 96 dpi: the scaled centre, "X Y"
    echo "$(($(scaled "$1") + $(scaled "$3") / 2)) $(($(scaled "$2") + $(scaled "$4") / 2))"
}

card=$work/card
start_display
# The server keeps its resources between clients: it was started with -noreset.
echo "Xft.dpi: $dpi" | xrdb -merge
[ "$(xrdb -query | sed -n 's/^Xft.dpi:[[:space:]]*//p')" = "$dpi" ] || fail "xrdb did not set Xft.dpi"

start_tool SIMREADER_STATE_FILE="$card" "$tool"
window=$(wait_window "$MAIN_WINDOW")
size=$(xwininfo -id "$window" | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w "x" h }')
[ "$size" = 428x326 ] || fail "at $dpi dpi the window is $size, not 428x326 as at 96 dpi"

xdotool windowsize --sync "$window" 800 600
type_into "$window" 5678
read -r x y < <(centre 168 290 97 25)
click "$window" "$x" "$y"
expect_card "$card" 35363738
[ -z "$(visible "$BOX")" ] || fail "an error box came up after writing"

read -r x y < <(centre 304 290 97 25)
click "$window" "$x" "$y"
expect_exit_zero "Quitter at $x,$y"
echo "PASS: at $dpi dpi the window kept 428x326; Ecrire and Quitter answered at their scaled places"
