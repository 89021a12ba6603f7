#!/usr/bin/env bash
# Start-up and peak memory of the 64-bit Windows tool under Wine against a
# bare Win32 window with one label (bare_window_win32.exe, built with the
# same compiler) under the same Wine.
#
# Only the 64-bit tool is measured. Where the kernel refuses 32-bit code, the
# 32-bit tool runs under QEMU's user-mode emulator, and its times would be
# the emulator's, not the tool's.
#
#   bench/startup/startup-windows.sh [BUILD-FOLDER] [RUNS]      (build-windows-x64, 15)
#
# Method. Both programs run under one private Wine prefix, made once for this
# run by the tests' runner (tests/windows/wine-run.sh --setup: Wine's fonts,
# frames drawn by Wine), with its wineserver kept running from the first start
# to the last, so that every measured start is a warm one. They run on one
# virtual display (Xvfb, black root), RUNS times each, interleaved, after one
# unmeasured run of each. first_frame (built here from first_frame.c) starts
# `wine64 PROGRAM.exe` and times, from outside, the moment the X server holds
# drawn text where the code is shown: inside the tool's "Code actuel" box,
# its frame left out (client 26,260 92x16; Wine's own frame puts the client
# area at 4,23 of the X window, which is the outer window at 290,165); the
# bare window's label is at the same place. (FIRST_FRAME_DUMP=FILE.pgm shows
# what was seen then.) It also notes when the window was mapped, the
# processor time of the Windows process (not of the wineserver) until that
# frame, and its peak resident memory (VmHWM) half a second later. The medians are compared; the target
# is a start-up of at most 1.15 times the bare window's.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(realpath "${1:-$source_dir/build-windows-x64}")
runs=${2:-15}
bin=$build/bin
# The PE header's machine field: 0x14c for a 32-bit program.
pe_machine() {
    local header
    header=$(od -An -t u4 -j 60 -N 4 "$1" | tr -d ' ')
    od -An -t x2 -j $((header + 4)) -N 2 "$1" | tr -d ' '
}
if [ -f "$bin/quorvaine.exe" ] && [ "$(pe_machine "$bin/quorvaine.exe")" = 014c ]; then
    echo "startup-windows.sh: $bin/quorvaine.exe is the 32-bit tool; only the 64-bit one is measured (a 32-bit one may run emulated here)" >&2
    exit 2
fi
for program in quorvaine.exe ACSR2032.DLL bare_window_win32.exe; do
    [ -f "$bin/$program" ] || {
        echo "startup-windows.sh: $bin/$program is missing: build the windows-x64 preset" >&2
        exit 1
    }
done
wine64=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver) || true
if [ ! -x "$wine64" ] || [ ! -x "$wineserver" ]; then
    echo "startup-windows.sh: Wine is missing (Debian package wine64)" >&2
    exit 1
fi
command -v Xvfb >/dev/null || { echo "startup-windows.sh: Xvfb is missing (Debian package xvfb)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvaine-startup-windows.XXXXXX")
# Wine's server socket goes under TMPDIR: in here, it goes away with the rest.
mkdir "$work/tmp"
export WINEPREFIX=$work/wine/prefix WINEDEBUG=-all TMPDIR=$work/tmp
xvfb_pid=
cleanup() {
    if [ -d "$WINEPREFIX" ]; then
        "$wineserver" -k 2>/dev/null || true
        "$wineserver" -w 2>/dev/null || true
    fi
    [ -z "$xvfb_pid" ] || { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; } || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

cc -O2 -Wall -Wextra -o "$work/first_frame" "$here/first_frame.c" -lX11 ||
    { echo "startup-windows.sh: cannot build first_frame (gcc, libx11-dev)" >&2; exit 1; }

# The prefix first, with no display, as the tests make theirs.
echo "Making a Wine prefix in $WINEPREFIX"
(unset DISPLAY; "$source_dir/tests/windows/wine-run.sh" "$work/wine" x64 --setup) >/dev/null

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset -br 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for ((i = 0; i < 100; i++)); do
    grep -qx '[0-9][0-9]*' "$work/display" 2>/dev/null && break
    sleep 0.1
done
grep -qx '[0-9][0-9]*' "$work/display" || { cat "$work/xvfb.log" >&2; exit 1; }
DISPLAY=":$(cat "$work/display")"
export DISPLAY

# The same surroundings for both, with a fresh simulated card; the
# wineserver stays up between starts. The programs run in French, as the
# tool's users run it; the figures are worked out in the C locale.
export LC_ALL=C SIMREADER_STATE_FILE=$work/card
unset WINEDLLOVERRIDES SIMREADER_FAULTS SIMREADER_OPEN_RESULT
"$wineserver" -p
cd "$work"

measure() { # NAME-PREFIX PROGRAM.exe: one line of first_frame's figures
    "$work/first_frame" "$1" 30,283,92,16 500 env -u LC_ALL LANG=fr_FR.UTF-8 "$wine64" "$bin/$2" \
        2>>"$work/programs.log" ||
        { cat "$work/programs.log" >&2; exit 1; }
}
tool() { measure KELVARO quorvaine.exe; }
bare() { measure "Bare window" bare_window_win32.exe; }

echo "Start-up under Wine: $runs runs of each, interleaved, on display $DISPLAY"
# The first start also brings up Wine's own helpers (its desktop and
# services), which then serve every later start.
tool >/dev/null
bare >/dev/null
for ((run = 1; run <= runs; run++)); do
    bare >>"$work/bare.txt"
    tool >>"$work/tool.txt"
done

source "$here/compare.sh"
compare_runs "$work/bare.txt" "$work/tool.txt" "bare Win32 window (range)" "quorvaine.exe (range)" 24

verdict=$(awk -v r="${ratio[frame_ms]}" 'BEGIN { print (r <= 1.15) ? "met" : "MISSED" }')
echo
echo "start-up ratio under Wine (first frame with the code, tool / bare window): ${ratio[frame_ms]}  target <= 1.15: $verdict"
echo "memory ratio   under Wine (peak resident memory,      tool / bare window): ${ratio[hwm_kb]}"
