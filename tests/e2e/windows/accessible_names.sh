#!/usr/bin/env bash
# What a screen reader hears of the two code boxes, read from another
# process through the system's accessibility layer: each box is named by its
# label's caption, and the current-code box still gives the code as its value.
#   accessible_names.sh WINE-RUN STATE-DIR ARCH TOOL INSPECTOR
set -euo pipefail
source "$(dirname "$0")/common.sh"

start_wine
start_windows_tool SIMREADER_STATE_FILE="$(wine_path "$work/card")"
wait_window "$MAIN_WINDOW" >/dev/null
"$wine_run" "$wine_state" "$wine_arch" "$inspector" --names --prefix KELVARO >"$work/inspect" 2>&1 ||
    fail "the inspector could not read the window: $(cat "$work/inspect")"

expect_line 'name Edit 24,258 "Code actuel " "1234"' "the current-code box is not named by its label"
expect_line 'name Edit 168,258 "Code à programmer " ""' "the box of the code to write is not named by its label"
echo "PASS: the code boxes are named \"Code actuel \" and \"Code à programmer \""
