#!/usr/bin/env bash
# Builds the tool if needed and runs it against the simulated reader beside it.
#
#   scripts/run.sh                  with a display: runs the tool, returns its status
#   scripts/run.sh --screenshot [FILE.png]
#                                   (the default with no display) runs it on a virtual
#                                   display, saves a picture of its window to FILE.png
#                                   (build/screenshot.png), then closes the window
#                                   as a user does: the close request of a window
#                                   manager's close box (WM_DELETE_WINDOW), or
#                                   under Wine its keyboard shortcut, Alt+F4
#   scripts/run.sh --windows [x64|x86] [...]
#                                   the same with the Windows tool under Wine, the
#                                   64-bit one (the default) or the 32-bit one,
#                                   built in build-windows-ARCH/ (picture:
#                                   build-windows-ARCH/screenshot.png), in a Wine
#                                   prefix of its own there (run-wineprefix/)
#
# The simulated card keeps its code in $SIMREADER_STATE_FILE, by default
# $XDG_STATE_HOME/simulated-reader/card (~/.local/state/simulated-reader/card);
# under Wine, %LOCALAPPDATA%\simulated-reader\card in the prefix.
# QUORVAINE_WINDOWS_TOOL=PROGRAM.exe runs that program in place of the built
# Windows tool, to try the Wine path (its prefix: run-wineprefix/ beside the
# program's folder). Where the kernel refuses 32-bit programs, the 32-bit tool
# runs through the emulator scripts/setup-i386-emulation.sh registers.
set -euo pipefail

screenshot=
shot=
windows=
arch=x64
while [ $# -gt 0 ]; do
    case $1 in
    --screenshot) screenshot=1 ;;
    --windows)
        windows=1
        case ${2:-} in x64 | x86) arch=$2; shift ;; esac
        ;;
    -h | --help) sed -n '2,25s/^# \{0,1\}//p' "$0"; exit 0 ;;
    -*) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    *) screenshot=1 shot=$1 ;;
    esac
    shift
done
[ -n "${DISPLAY:-}" ] || screenshot=1
# The picture's path as given, before leaving the caller's folder.
[ -z "$shot" ] || shot=$(realpath -m -- "$shot")

cd "$(dirname "$0")/.."

# shellcheck source=lib/wine-prefix.sh
source scripts/lib/wine-prefix.sh

# Makes $WINEPREFIX once, with no display, ready for the tool.
wine_prefix() {
    [ -f "$WINEPREFIX/.quorvaine-ready" ] && return
    echo "Making the Wine prefix $WINEPREFIX"
    (unset DISPLAY; make_wine_prefix "$base/run-wineprefix.log") ||
        { cat "$base/run-wineprefix.log" >&2; echo "run.sh: the Wine prefix could not be made" >&2; exit 1; }
    touch "$WINEPREFIX/.quorvaine-ready"
}

scripts/install-deps.sh
# Only the 32-bit Windows tool needs this machine to run 32-bit programs.
if [ -n "$windows" ] && [ "$arch" = x86 ]; then
    scripts/setup-i386-emulation.sh
fi
if [ -z "$windows" ]; then
    [ -f build/build.ninja ] || cmake --preset default
    # close_window: the close box's request, as a window manager sends it.
    cmake --build --preset default --target quorvaine close_window
    tool=$PWD/build/bin/quorvaine
    close_window=$PWD/build/bin/close_window
    shot=${shot:-$PWD/build/screenshot.png}
    [ -n "$screenshot" ] || exec "$tool"
else
    if [ -n "${QUORVAINE_WINDOWS_TOOL:-}" ]; then
        tool=$(realpath -m -- "$QUORVAINE_WINDOWS_TOOL")
    else
        [ -f "build-windows-$arch/build.ninja" ] || cmake --preset "windows-$arch"
        cmake --build --preset "windows-$arch" --target quorvaine
        tool=$PWD/build-windows-$arch/bin/quorvaine.exe
    fi
    [ -f "$tool" ] || { echo "run.sh: $tool was not built" >&2; exit 1; }
    # Beside the program's folder: build-windows-ARCH/ for the built tool.
    base=$(dirname "$(dirname "$tool")")
    shot=${shot:-$base/screenshot.png}
    [ -x "$wine64" ] || { echo "run.sh: $wine64 is missing (Debian package wine64)" >&2; exit 1; }
    wine=$wine64
    if [ "$arch" = x86 ]; then
        wine=$wine32
        [ -x "$wine" ] || {
            echo "run.sh: $wine is missing: the 32-bit tool needs Wine's 32-bit loader (wine32:i386)," \
                "which scripts/setup-i386-emulation.sh installs where 32-bit programs can run" >&2
            exit 1
        }
    fi
    export WINEPREFIX=$base/run-wineprefix WINEDEBUG=${WINEDEBUG:--all}
    # Message boxes captioned in French, as on a French Windows.
    if locale -a 2>/dev/null | grep -qix 'fr_FR\.utf-\{0,1\}8'; then
        export LANG=fr_FR.UTF-8 LC_ALL=fr_FR.UTF-8
    fi
    wine_prefix
    # The tool loads the ACSR2032.DLL beside it, the simulated reader.
    [ -n "$screenshot" ] || { status=0; "$wine" "$tool" || status=$?; "$wineserver" -w; exit "$status"; }
fi

for program in Xvfb xdotool xwd xwdtopnm pnmtopng; do
    command -v "$program" >/dev/null || {
        echo "run.sh: $program is missing; the screenshot needs the Debian packages" \
            "xvfb, xdotool, x11-apps and netpbm" >&2
        exit 1
    }
done

# shellcheck source=lib/virtual-display.sh
source scripts/lib/virtual-display.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/quorvaine-run.XXXXXX")
tool_pid=
cleanup() {
    local pid
    for pid in $tool_pid; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    # Every Windows process of the prefix, and its server, before the display goes.
    [ -z "$windows" ] || "$wineserver" -k 2>/dev/null || true
    stop_virtual_display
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

start_virtual_display "$work" ||
    { cat "$work/xvfb.log" >&2; echo "run.sh: Xvfb did not start" >&2; exit 1; }
echo "Running the tool on the virtual display $DISPLAY"
# A private runtime folder if there is none, and no session bus started for
# this display (libdbus would start one that outlives the tool).
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 700 "$work/runtime"
    export XDG_RUNTIME_DIR=$work/runtime
fi
export DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS:-disabled:}

if [ -z "$windows" ]; then
    "$tool" &
else
    # Into a file: Wine's helpers keep a pipe open after the tool ends.
    "$wine" "$tool" >"$work/tool.log" 2>&1 &
fi
tool_pid=$!
find_window() { window=$(xdotool search --onlyvisible --name '^KELVARO' 2>/dev/null | head -n 1); }
window=
within 30 find_window || {
    [ ! -s "$work/tool.log" ] || cat "$work/tool.log" >&2
    echo "run.sh: the tool's window did not come up" >&2
    exit 1
}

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

# Closed as a user closes it, then the tool's own status. Plain Xvfb has no
# window manager: on Linux the close box's request is sent as one sends it;
# Wine handles Alt+F4 itself, as Windows does.
if [ -z "$windows" ]; then
    "$close_window" "$window" || { echo "run.sh: the tool's window took no close request" >&2; exit 1; }
else
    xdotool windowfocus --sync "$window" key alt+F4
fi
ended() {
    local stat
    stat=$(ps -o stat= -p "$tool_pid") || return 0
    [[ $stat == Z* ]]
}
within 10 ended || { echo "run.sh: the tool did not end when its window was closed" >&2; exit 1; }
status=0
wait "$tool_pid" || status=$?
tool_pid=
echo "Screenshot of the window: $shot"
[ "$status" -eq 0 ] || {
    [ ! -s "$work/tool.log" ] || cat "$work/tool.log" >&2
    echo "run.sh: the tool ended with status $status" >&2
    exit "$status"
}
