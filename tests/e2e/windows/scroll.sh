#!/usr/bin/env bash
# A window made smaller than its form scrolls it: the pane that holds the
# controls keeps the form's extent and moves under the client area, to the
# end of each bar; made its first size again, the scroll bars go and the
# pane fills the client area as at the start.
#   scroll.sh WINE-RUN STATE-DIR ARCH TOOL INSPECTOR RESIZER
set -euo pipefail
source "$(dirname "$0")/common.sh"
resizer=$1

resize() { # WIDTHxHEIGHT [--scroll-to-end]
    "$wine_run" "$wine_state" "$wine_arch" "$resizer" --prefix KELVARO "$@" >>"$work/resize" 2>&1 ||
        fail "the resizer failed: $(cat "$work/resize")"
}
client_size() { sed -nE 's/^window ".*" .* client ([0-9]+x[0-9]+) at .*/\1/p' "$work/inspect"; }
# The pane: the one control of the form's own client area that holds the others.
pane() { grep -E '^QuorvaineClient ' "$work/inspect" | awk '{ print $2, $3 }'; }

start_wine
start_windows_tool SIMREADER_STATE_FILE="$(wine_path "$work/card")"
wait_window "$MAIN_WINDOW" >/dev/null
inspected KELVARO
first_client=$(client_size)
[ "$(pane)" = "0,0 $first_client" ] || fail "at the start the pane is at $(pane), not 0,0 $first_client"

resize 260x200
inspected KELVARO
small=$(client_size)
read -r position extent < <(pane)
[ "$position" = 0,0 ] || fail "made smaller, the pane is at $position before any scrolling"
(( ${extent%x*} > ${small%x*} && ${extent#*x} > ${small#*x} )) ||
    fail "made smaller ($small), the pane ($extent) is no larger than the client area"

resize 260x200 --scroll-to-end
inspected KELVARO
expected="-$(( ${extent%x*} - ${small%x*} )),-$(( ${extent#*x} - ${small#*x} )) $extent"
[ "$(pane)" = "$expected" ] || fail "scrolled to the end, the pane is at $(pane), not $expected"

resize 436x353
inspected KELVARO
[ "$(client_size)" = "$first_client" ] ||
    fail "made its first size again, the client area is $(client_size), not $first_client (a scroll bar left)"
[ "$(pane)" = "0,0 $first_client" ] || fail "made its first size again, the pane is at $(pane)"
echo "PASS: smaller, the form scrolls to its ends; its first size again, no scroll bar"
