#!/usr/bin/env bash
# The other ways the tool ends: its window's close box (the WM_DELETE_WINDOW
# request a window manager sends), and the end of the session (SIGTERM,
# SIGHUP, or the display going away). Each must end it with status 0, not
# leave it running or kill it.
#   end_without_quitter.sh TOOL CLOSE-WINDOW-HELPER close-box|TERM|HUP|display-gone
set -euo pipefail
tool=$1 close_window=$2 how=$3
source "$(dirname "$0")/common.sh"

start_display
start_tool SIMREADER_STATE_FILE="$work/card" "$tool"
window=$(wait_window "$MAIN_WINDOW")
case $how in
close-box) "$close_window" "$window" ;;
TERM | HUP) kill -s "$how" "$tool_pid" ;;
display-gone)
    stop_virtual_display
    ;;
*) fail "unknown way $how" ;;
esac
expect_exit_zero "$how"
echo "PASS: $how ends the tool with status 0"
