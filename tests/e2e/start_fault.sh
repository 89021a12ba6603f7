#!/usr/bin/env bash
# A reader fault at start: its "Erreur" boxes, one for each failed step, come
# up before the main window, which appears once they are dismissed. With no
# card, "Ecrire" then fails too (a box for the write, one for the read back)
# and the card keeps its code.
#   start_fault.sh TOOL no-reader|no-session|no-card BOXES-AT-START
set -euo pipefail
tool=$1 fault=$2 boxes=$3
source "$(dirname "$0")/common.sh"

card=$work/card
start_display
start_tool SIMREADER_FAULTS="$fault" SIMREADER_STATE_FILE="$card" "$tool"
dismiss_boxes "$boxes" before-main
window=$(wait_window "$MAIN_WINDOW")

if [ "$fault" = no-card ]; then
    type_into "$window" 5678
    click "$window" "$ECRIRE_X" "$ECRIRE_Y"
    dismiss_boxes 2
    [ ! -e "$card" ] || fail "the card was written: $(cat "$card")"
fi
# A box still up would be modal and keep this click from quitting.
click "$window" "$QUITTER_X" "$QUITTER_Y"
expect_exit_zero "Quitter after $fault"
echo "PASS: $fault: $boxes box(es) before the window, then status 0"
