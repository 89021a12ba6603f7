#!/usr/bin/env bash
# Builds the tool if needed and runs it against the simulated reader beside it.
#
#   scripts/run.sh                  with a display: runs the tool, returns its status
#   scripts/run.sh --screenshot [FILE.png]
#                                   (the default with no display) runs it on a virtual
#                                   display, saves a picture of its window to FILE.png
#                                   (build/screenshot.png), then presses "Quitter"
#
# The simulated card keeps its code in $SIMREADER_STATE_FILE, by default
# $XDG_STATE_HOME/simulated-reader/card (~/.local/state/simulated-reader/card).
set -euo pipefail

screenshot=
shot=
for argument in "$@"; do
    case $argument in
    --screenshot) screenshot=1 ;;
    -h | --help) sed -n '2,9s/^# \{0,1\}//p' "$0"; exit 0 ;;
    -*) echo "run.sh: unknown option $argument" >&2; exit 2 ;;
    *) screenshot=1 shot=$argument ;;
    esac
done
[ -n "${DISPLAY:-}" ] || screenshot=1
# The picture's path as given, before leaving the caller's folder.
[ -z "$shot" ] || shot=$(realpath -m -- "$shot")

cd "$(dirname "$0")/.."
shot=${shot:-$PWD/build/screenshot.png}

scripts/install-deps.sh
[ -f build/build.ninja ] || cmake --preset default
cmake --build --preset default --target quorvaine
tool=$PWD/build/bin/quorvaine

[ -n "$screenshot" ] || exec "$tool"

for program in Xvfb xdotool xwd xwdtopnm pnmtopng; do
    command -v "$program" >/dev/null || {
        echo "run.sh: $program is missing; the screenshot needs the Debian packages" \
            "xvfb, xdotool, x11-apps and netpbm" >&2
        exit 1
    }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvaine-run.XXXXXX")
xvfb_pid=
tool_pid=
cleanup() {
    local pid
    for pid in $tool_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# Polls CONDITION every tenth of a second for up to SECONDS.
within() {
    local seconds=$1 i
    shift
    for ((i = 0; i < seconds * 10; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# A virtual display on a free number, written to the file once it is ready.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
within 10 grep -qx '[0-9][0-9]*' "$work/display" ||
    { cat "$work/xvfb.log" >&2; echo "run.sh: Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(cat "$work/display")"
export DISPLAY
echo "Running the tool on the virtual display $DISPLAY"
# A private runtime folder if there is none, and no session bus started for
# this display (libdbus would start one that outlives the tool).
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 700 "$work/runtime"
    export XDG_RUNTIME_DIR=$work/runtime
fi
export DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS:-disabled:}

"$tool" &
tool_pid=$!
find_window() { window=$(xdotool search --onlyvisible --name '^KELVARO' 2>/dev/null | head -n 1); }
window=
within 30 find_window || { echo "run.sh: the tool's window did not come up" >&2; exit 1; }

# Drawn once two pictures a moment apart are the same.
grab() { xwd -silent -id "$window" >"$work/$1.xwd"; }
settled() {
    grab next
    cmp -s "$work/last.xwd" "$work/next.xwd" && return
    mv "$work/next.xwd" "$work/last.xwd"
    return 1
}
grab last
within 5 settled || true
mkdir -p "$(dirname "$shot")"
xwdtopnm "$work/last.xwd" 2>/dev/null | pnmtopng >"$shot"

# "Quitter", at the middle of the button, then the tool's own status.
xdotool mousemove --window "$window" --sync 352 302 click 1
ended() {
    local stat
    stat=$(ps -o stat= -p "$tool_pid") || return 0
    [[ $stat == Z* ]]
}
within 10 ended || { echo "run.sh: the tool did not end after Quitter" >&2; exit 1; }
status=0
wait "$tool_pid" || status=$?
tool_pid=
echo "Screenshot of the window: $shot"
[ "$status" -eq 0 ] || { echo "run.sh: the tool ended with status $status" >&2; exit "$status"; }
