#!/usr/bin/env bash
# The tool alone in a folder, with no reader library to be found: the only
# thing on screen is the "Quorvaine" dialog, whose OK both Return and Escape
# press; then the tool ends with status 0 without showing its window. It is
# started from a folder that does hold a reader library: the current
# directory is never searched.
#   missing_library.sh TOOL Return|Escape
set -euo pipefail
tool=$1 key=$2
source "$(dirname "$0")/common.sh"

mkdir "$work/alone" "$work/current"
cp "$tool" "$work/alone/quorvaine"
cp "$(dirname "$tool")/ACSR2032.DLL" "$work/current/"
start_display
cd "$work/current"
start_tool -u LD_LIBRARY_PATH "$work/alone/quorvaine"
dialog=$(wait_window '^Quorvaine$')

[ -z "$(xdotool search --name "$MAIN_WINDOW" 2>/dev/null || true)" ] ||
    fail "the main window exists beside the dialog"
on_screen=$(viewable_top_level)
[ "$on_screen" = "$dialog" ] || fail "windows on screen: ${on_screen//$'\n'/ }, not only the dialog $dialog"

press "$dialog" "$key"
expect_exit_zero "$key on the dialog"
echo "PASS: the missing library dialog alone, dismissed with $key, status 0"
