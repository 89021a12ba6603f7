#!/usr/bin/env bash
# The window as it comes up on a fresh card: its caption and frame, each
# control where the form places it with its text, the code read (1234) in the
# disabled box, the focus in the code box; Tab takes the focus on to "Ecrire",
# "Lire", "Quitter", skipping the disabled box.
#   window.sh WINE-RUN STATE-DIR ARCH TOOL INSPECTOR
set -euo pipefail
source "$(dirname "$0")/common.sh"

start_wine
start_windows_tool SIMREADER_STATE_FILE="$(wine_path "$work/card")"
window=$(wait_window "$MAIN_WINDOW")
inspected KELVARO

# Client positions; the labels size themselves to their captions, the pictures
# have no text.
expect_line "window \"$CAPTION\" 290,165 436x353 client [0-9]+x[0-9]+ at [0-9]+,[0-9]+ visible" \
    "no window \"$CAPTION\" at 290,165 436x353"
while read -r line; do
    expect_line "$line"
done <<'TABLE'
[^ ]+ 24,234 [1-9][0-9]*x[1-9][0-9]* enabled - "Code actuel "
[^ ]+ 168,234 [1-9][0-9]*x[1-9][0-9]* enabled - "Code à programmer "
[^ ]+ 8,8 89x73 enabled - ""
[^ ]+ 108,6 294x216 enabled - ""
Edit 24,258 97x21 disabled - "1234"
Edit 168,258 97x21 enabled focus ""
Button 168,290 97x25 enabled - "Ecrire"
Button 24,290 97x25 enabled - "Lire"
Button 304,290 97x25 enabled - "Quitter"
TABLE
# Nine controls, and at most a bare pane filling the client area that holds them.
client=$(sed -nE 's/^window ".*" .* client ([0-9]+x[0-9]+) at .*/\1/p' "$work/inspect")
controls=$(grep -Ev "^(window|close-box|button-face) |^[^ ]+ 0,0 $client enabled - \"\"\$" "$work/inspect" | grep -c '') || true
[ "$controls" = 9 ] || fail "$controls controls, not nine:"$'\n'"$(cat "$work/inspect")"

# Where no control is, the screen shows the form's background: its erasing is
# left to the first paint, which must not skip it.
read -r origin_x origin_y < <(sed -nE 's/^window ".*" .* at ([0-9-]+),([0-9-]+) visible$/\1 \2/p' "$work/inspect") ||
    fail "no client origin in what the inspector saw"
face=$(sed -nE 's/^button-face ([0-9]+),([0-9]+),([0-9]+)$/\1 \2 \3/p' "$work/inspect")
[ -n "$face" ] || fail "the inspector gave no button-face colour"
xwd -root -silent | xwdtopnm 2>/dev/null | pamdepth 255 >"$work/screen.ppm"
for point in 50,150 415,100 300,240; do
    pixel=$(pamcut -left $((origin_x + ${point%,*})) -top $((origin_y + ${point#*,})) -width 1 -height 1 \
        "$work/screen.ppm" | pamtopnm -plain | tail -n 1 | xargs)
    [ "$pixel" = "$face" ] || fail "the client area at $point shows $pixel, not the background $face"
done
# Both pictures drawn: an undrawn box is of one colour (the background, or
# black where nothing erased it); each picture has several.
pixel_at() { # X,Y in the client area
    pamcut -left $((origin_x + ${1%,*})) -top $((origin_y + ${1#*,})) -width 1 -height 1 "$work/screen.ppm" |
        pamtopnm -plain | tail -n 1 | xargs
}
for box in "8,8 89x73" "108,6 294x216"; do
    read -r x y width height <<<"${box//[,x]/ }"
    colours=$(for fraction in 1,1 1,3 3,1 3,3 2,2; do
        pixel_at $((x + width * ${fraction%,*} / 4)),$((y + height * ${fraction#*,} / 4))
    done | sort -u | grep -c '') || true
    [ "$colours" -gt 1 ] || fail "the picture box at $box is of one colour: its picture was not drawn"
done

for expected in 'Button 168,290' 'Button 24,290' 'Button 304,290' 'Edit 168,258'; do
    press "$window" Tab
    inspected KELVARO
    [ "$(focused)" = "$expected" ] || fail "after Tab the focus is on '$(focused)', not $expected"
done
[ ! -e "$work/card" ] || fail "the card was written: $(cat "$work/card")"
press "$window" Tab Tab Tab space
expect_exit_zero "space on Quitter"
echo "PASS: the window, its controls, the focus and Tab order; status 0"
