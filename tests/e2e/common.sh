# shellcheck shell=bash
# Sourced by the end-to-end tests: a private virtual display, the tool started
# on it with a card of its own, bounded waits, and the cleanup of every
# process started here, whatever the outcome.
#
# The tool's window is at 290,165 with no window manager, so window and
# client coordinates are the same; the button centres below are client
# coordinates.

# shellcheck disable=SC2034 # the centres are used by the scripts that source this
readonly ECRIRE_X=216 ECRIRE_Y=302 QUITTER_X=352 QUITTER_Y=302
readonly MAIN_WINDOW='^KELVARO' BOX='^Erreur$'

e2e_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/lib/virtual-display.sh
source "$e2e_dir/../../scripts/lib/virtual-display.sh"
for program in Xvfb xdotool xwininfo; do
    command -v "$program" >/dev/null ||
        { echo "FAIL: $program is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvaine-e2e.XXXXXX")
tool_pid=

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Running, and not merely waiting to be reaped.
running() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}

stop() { # PID: TERM, then KILL after two seconds, then reap
    local i
    kill -TERM "$1" 2>/dev/null || true
    for ((i = 0; i < 40; i++)); do
        running "$1" || break
        sleep 0.05
    done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

cleanup() {
    local status=$?
    set +e
    [ -n "$tool_pid" ] && stop "$tool_pid"
    stop_virtual_display
    if [ "$status" -ne 0 ]; then
        for log in tool xvfb; do
            [ -s "$work/$log.log" ] && { echo "--- $log's output:"; cat "$work/$log.log"; } >&2
        done
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The tool's surroundings: nothing of the user's desktop. No session bus
# either: without one, libdbus would try to start one for the display, which
# could outlive the test.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb \
    QT_QPA_PLATFORMTHEME='' DBUS_SESSION_BUS_ADDRESS=disabled:
# For a sanitized tool: fontconfig's one leak at start-up (see lsan.supp),
# matched on the full allocation stack.
export LSAN_OPTIONS="suppressions=$e2e_dir/../support/lsan.supp:fast_unwind_on_malloc=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# A display of its own; its output is shown if the test fails.
start_display() {
    start_virtual_display "$work" || fail "Xvfb gave no display number (it ended, or took over 10 s)"
}

# start_tool [NAME=VALUE...] EXECUTABLE
start_tool() {
    env "$@" >"$work/tool.log" 2>&1 &
    tool_pid=$!
}

# Prints the id of a visible window whose name matches REGEX, waiting up to
# SECONDS (default 20) for one; fails sooner if the tool ends.
wait_window() {
    local regex=$1 seconds=${2:-20} id
    local deadline=$((SECONDS + seconds))
    while ((SECONDS < deadline)); do
        id=$(xdotool search --onlyvisible --name "$regex" 2>/dev/null | head -n 1) || true
        if [ -n "$id" ]; then
            echo "$id"
            return
        fi
        running "$tool_pid" || fail "the tool ended before a window named /$regex/ came up"
        sleep 0.05
    done
    fail "no window named /$regex/ within $seconds s"
}

visible() { # REGEX: the ids of the visible windows whose names match
    xdotool search --onlyvisible --name "$1" 2>/dev/null || true
}

wait_gone() { # WINDOW-ID
    local deadline=$((SECONDS + 10))
    while ((SECONDS < deadline)); do
        xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable' || return 0
        sleep 0.05
    done
    fail "window $1 still on screen after 10 s"
}

# The top-level windows on screen (the tool's helper windows are never mapped).
viewable_top_level() {
    local id
    for id in $(xwininfo -root -children | awk '$1 ~ /^0x/ {print $1}'); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && printf '%d\n' "$id"
    done
    true
}

# Keys and text go where a user's would: to the window holding the focus.
press() { # WINDOW-ID KEY...
    local window=$1
    shift
    xdotool windowfocus --sync "$window" key --delay 30 "$@"
}

type_into() { # WINDOW-ID TEXT
    xdotool windowfocus --sync "$1" type --delay 30 "$2"
}

click() { # WINDOW-ID X Y, in the window's coordinates
    xdotool mousemove --window "$1" --sync "$2" "$3" click 1
}

# Dismisses COUNT "Erreur" boxes one after the other with Return, checking
# the main window is not on screen while each is up when asked (BEFORE-MAIN).
dismiss_boxes() { # COUNT [before-main]
    local box n
    for ((n = 1; n <= $1; n++)); do
        box=$(wait_window "$BOX")
        if [ "${2:-}" = before-main ] && [ -n "$(visible "$MAIN_WINDOW")" ]; then
            fail "box $n is up while the main window is already on screen"
        fi
        press "$box" Return
        wait_gone "$box"
    done
}

# Waits up to 10 s for the tool to end and sets exit_status. Not for a
# command substitution: only this shell can reap the tool.
wait_exit() {
    local deadline=$((SECONDS + 10))
    while ((SECONDS < deadline)); do
        running "$tool_pid" || break
        sleep 0.05
    done
    running "$tool_pid" && fail "the tool is still running 10 s later"
    exit_status=0
    wait "$tool_pid" || exit_status=$?
    tool_pid=
}

expect_exit_zero() { # WHAT: the tool ends with status 0
    wait_exit
    [ "$exit_status" = 0 ] || fail "$1: the tool ended with status $exit_status, not 0"
}

expect_card() { # FILE HEX: the state file holds HEX and a newline, within 5 s
    local deadline=$((SECONDS + 5))
    while ((SECONDS < deadline)); do
        [ "$(cat "$1" 2>/dev/null)" = "$2" ] && break
        sleep 0.05
    done
    printf '%s\n' "$2" | cmp -s - "$1" ||
        fail "the card holds '$(cat "$1" 2>/dev/null || echo "no state file")', not $2"
}
