#!/usr/bin/env bash
# Writes a code with "Ecrire" and leaves with "Quitter", by mouse or by
# keyboard (the focus starts in the code box; Tab goes on to "Ecrire",
# "Lire", "Quitter"). The card must hold the code, the tool end with 0.
#   write_and_quit.sh TOOL mouse|keyboard
set -euo pipefail
tool=$1 mode=$2
source "$(dirname "$0")/common.sh"

card=$work/card
start_display
case $mode in
mouse) # a fresh card, 1234
    code=5678 hex=35363738 ;;
keyboard) # a card already written once, 9999
    code=4321 hex=34333231
    printf '39393939\n' >"$card" ;;
*) fail "unknown mode $mode" ;;
esac
start_tool SIMREADER_STATE_FILE="$card" "$tool"
window=$(wait_window "$MAIN_WINDOW")

type_into "$window" "$code"
if [ "$mode" = mouse ]; then
    click "$window" "$ECRIRE_X" "$ECRIRE_Y"
else
    press "$window" Tab space
fi
expect_card "$card" "$hex"
[ -z "$(visible "$BOX")" ] || fail "an error box came up after writing"

if [ "$mode" = mouse ]; then
    click "$window" "$QUITTER_X" "$QUITTER_Y"
else
    press "$window" Tab Tab space
fi
expect_exit_zero "Quitter"
expect_card "$card" "$hex"
echo "PASS: $mode: wrote $code ($hex) and quit with status 0"
