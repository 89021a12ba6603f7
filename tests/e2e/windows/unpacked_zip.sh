#!/usr/bin/env bash
# The Windows zip as a user gets it: unpacked into an empty folder, the
# simulated reader copied beside the tool as LISEZMOI.txt tells, and the tool
# started from that folder. It shows the new card's 1234 and ends with status
# 0 on "Quitter".
#   unpacked_zip.sh WINE-RUN STATE-DIR ARCH TOOL INSPECTOR ZIP
# (TOOL, the built one, is not used: the zip's own runs.)
set -euo pipefail
source "$(dirname "$0")/common.sh"
zip=$1

[ -f "$zip" ] || fail "no $zip: scripts/package.sh makes it"
folder=$work/Quorvaine
mkdir "$folder"
unzip -q "$zip" -d "$folder"
[ ! -e "$folder/ACSR2032.DLL" ] || fail "the zip has a reader library beside the tool"
# The step the user is told to take, then taken.
tr -d '\r' <"$folder/LISEZMOI.txt" | grep -qF 'copiez readers\simulator\ACSR2032.DLL à côté de' ||
    fail "LISEZMOI.txt does not say how to use the simulated reader"
cp "$folder/readers/simulator/ACSR2032.DLL" "$folder/"
tool=$folder/quorvaine.exe

card=$work/card
start_wine
cd "$folder"
start_windows_tool SIMREADER_STATE_FILE="$(wine_path "$card")"
wait_window "$MAIN_WINDOW" >/dev/null
inspected KELVARO
expect_line 'Edit 24,258 97x21 disabled - "1234"' "the new card's code 1234 is not shown"
click_control Quitter
expect_exit_zero Quitter
echo "PASS: the tool unpacked from $(basename "$zip") reads 1234 and quits with status 0"
