#!/usr/bin/env bash
# A reader fault at start: the system's error boxes, one for each failed step
# with its text, come up before the main window, which appears once they are
# dismissed. With no card, "Ecrire" then fails too (a box for the write, one
# for the read back) and the card is not written.
#   start_fault.sh WINE-RUN STATE-DIR ARCH TOOL INSPECTOR no-reader|no-session|no-card
set -euo pipefail
source "$(dirname "$0")/common.sh"
fault=$1

no_reader='Lecteur non présent' no_session='Probleme' no_card='Carte non présente'
case $fault in
no-reader) boxes=("$no_reader" "$no_session" "$no_card") ;;
no-session) boxes=("$no_session" "$no_card") ;;
no-card) boxes=("$no_card") ;;
*) fail "unknown fault $fault" ;;
esac

card=$work/card
start_wine
start_windows_tool SIMREADER_FAULTS="$fault" SIMREADER_STATE_FILE="$(wine_path "$card")"
dismiss_error_boxes before-main "${boxes[@]}"
window=$(wait_window "$MAIN_WINDOW")
inspected KELVARO

if [ "$fault" = no-card ]; then
    type_into "$window" 5678
    click_control Ecrire
    dismiss_error_boxes after-main "$no_card" "$no_card"
    [ ! -e "$card" ] || fail "the card was written: $(cat "$card")"
fi
[ -z "$(visible "$BOX")" ] || fail "a box is still up"
inspected KELVARO
click_control Quitter
expect_exit_zero "Quitter after $fault"
echo "PASS: $fault: ${#boxes[@]} box(es) before the window, then status 0"
