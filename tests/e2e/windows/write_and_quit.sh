#!/usr/bin/env bash
# Writes a code with "Ecrire" and leaves with "Quitter", by mouse or by
# keyboard (the focus starts in the code box; Tab goes on to "Ecrire", "Lire",
# "Quitter"). The window then shows the code read back beside the one typed;
# the card holds the code and the tool ends with status 0.
#   write_and_quit.sh WINE-RUN STATE-DIR ARCH TOOL INSPECTOR mouse|keyboard
set -euo pipefail
source "$(dirname "$0")/common.sh"
mode=$1

card=$work/card
case $mode in
mouse) # a fresh card, 1234
    code=5678 hex=35363738 before=1234 ;;
keyboard) # a card already written once, 9999
    code=4321 hex=34333231 before=9999
    printf '39393939\n' >"$card" ;;
*) fail "unknown mode $mode" ;;
esac
start_wine
start_windows_tool SIMREADER_STATE_FILE="$(wine_path "$card")"
window=$(wait_window "$MAIN_WINDOW")
inspected KELVARO
expect_line "Edit 24,258 97x21 disabled - \"$before\"" "the card's code $before is not shown"
[ "$(focused)" = 'Edit 168,258' ] || fail "the focus starts on '$(focused)', not the code box"

type_into "$window" "$code"
if [ "$mode" = mouse ]; then
    click_control Ecrire
else
    press "$window" Tab
    inspected KELVARO
    [ "$(focused)" = 'Button 168,290' ] || fail "after Tab the focus is on '$(focused)', not Ecrire"
    press "$window" space
fi
expect_card "$card" "$hex"
[ -z "$(visible "$BOX")" ] || fail "an error box came up after writing"
inspected KELVARO
expect_line "Edit 24,258 97x21 disabled - \"$code\"" "the code read back is not $code"
expect_line "Edit 168,258 97x21 enabled (focus|-) \"$code\"" "the code box no longer holds $code"

if [ "$mode" = mouse ]; then
    click_control Quitter
else
    press "$window" Tab Tab space
fi
expect_exit_zero "Quitter"
expect_card "$card" "$hex"
echo "PASS: $mode: wrote $code ($hex), read it back, quit with status 0"
