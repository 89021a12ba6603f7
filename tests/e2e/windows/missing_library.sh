#!/usr/bin/env bash
# The tool alone in a folder, with no reader library to be found: the only
# thing on screen is the "Quorvaine" box saying so, which Return and Escape
# both dismiss; then the tool ends with status 0, its window never shown. It is
# started from a folder that does hold a reader library: the current
# directory is never searched.
#   missing_library.sh WINE-RUN STATE-DIR ARCH TOOL INSPECTOR Return|Escape
set -euo pipefail
source "$(dirname "$0")/common.sh"
key=$1

mkdir "$work/alone" "$work/current"
cp "$tool" "$work/alone/quorvaine.exe"
cp "$(dirname "$tool")/ACSR2032.DLL" "$work/current/"
tool=$work/alone/quorvaine.exe
start_wine
cd "$work/current"
start_windows_tool SIMREADER_STATE_FILE="$(wine_path "$work/card")"
dialog=$(wait_window '^Quorvaine$')

inspected Quorvaine
expect_line 'window "Quorvaine" .* visible' 'no box captioned "Quorvaine"'
expect_line 'Static .* " Fichier ACSR2032.DLL introuvable "' "the box does not name the library"
expect_line 'Button .* enabled focus "OK"' "the box has no OK button holding the focus"
# The window may be made (hidden) before the library is looked for; it is
# never shown.
if inspect KELVARO; then
    expect_line 'window ".*" .* hidden' "the main window is shown beside the box"
fi
on_screen=$(viewable_top_level)
[ "$on_screen" = "$dialog" ] || fail "windows on screen: ${on_screen//$'\n'/ }, not only the box $dialog"

press "$dialog" "$key"
expect_exit_zero "$key on the box"
[ ! -e "$work/card" ] || fail "the reader library of the current directory was used"
echo "PASS: the missing library box alone, dismissed with $key, status 0"
