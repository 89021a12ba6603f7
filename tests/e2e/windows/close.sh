#!/usr/bin/env bash
# Closing the window as a user does, by its close box or with Alt+F4: the tool
# ends the card session and ends with status 0, the card as it was.
#   close.sh WINE-RUN STATE-DIR ARCH TOOL INSPECTOR close-box|alt+F4
set -euo pipefail
source "$(dirname "$0")/common.sh"
how=$1

card=$work/card
printf '39393939\n' >"$card"
start_wine
start_windows_tool SIMREADER_STATE_FILE="$(wine_path "$card")"
window=$(wait_window "$MAIN_WINDOW")
inspected KELVARO
expect_line 'Edit 24,258 97x21 disabled - "9999"' "the card's code 9999 is not shown"
case $how in
close-box)
    x='' y=''
    read -r x y < <(sed -nE 's/^close-box ([0-9]+),([0-9]+)$/\1 \2/p' "$work/inspect") || true
    [ -n "$x" ] || fail "the window has no close box:"$'\n'"$(cat "$work/inspect")"
    xdotool mousemove --sync "$x" "$y" click 1
    ;;
alt+F4) press "$window" alt+F4 ;;
*) fail "unknown way $how" ;;
esac
expect_exit_zero "$how"
printf '39393939\n' | cmp -s - "$card" || fail "the card changed: $(cat "$card")"
echo "PASS: $how ends the tool with status 0, the card untouched"
