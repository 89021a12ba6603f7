#!/usr/bin/env bash
# Start-up and peak memory of the Windows tool under Wine against a bare
# Win32 window with one label (bare_window_win32.exe, built with the same
# compiler, found beside the tool) under the same Wine, then the timeline of
# both start-ups.
#
# The 64-bit tool runs under wine64, the 32-bit one under Wine's 32-bit
# loader, but only where this machine's kernel runs 32-bit code itself: a
# tiny 32-bit program must run (scripts/lib/i386.sh), and no binfmt_misc
# entry may hand it to an emulator such as QEMU's (a kernel that refuses
# 32-bit code): the times would then be the emulator's, not the tool's, and
# the 32-bit tool is not measured, with the reason.
#
#   bench/startup/startup-windows.sh [BUILD-FOLDER] [RUNS]      (both builds, 15)
#
# Without a build folder (or with an empty one, to give RUNS), both Windows
# builds are measured in turn, each in a run of its own: build-windows-x64,
# then build-windows-x86 where 32-bit code runs natively (else the reason is
# printed, and the status is that of the 64-bit run).
#
# Method. Both programs run under one private Wine prefix, made once for this
# run by the tests' runner (tests/support/wine-run.sh --setup: Wine's fonts,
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
# frame, and its peak resident memory (VmHWM) half a second later. The
# medians are compared; the targets are a start-up of at most 1.05 times
# the bare window's and a peak memory of at most 1.10.
#
# The timeline: RUNS more interleaved runs of each, with Wine's relay trace
# of a few system functions that mark the steps of a start-up (registry
# value RelayInclude) and its trace of the libraries loaded, each line
# stamped with Wine's tick count (milliseconds); first_frame gives the
# program's start on the same clock, the mapping and the first frame. The
# medians of each step, in milliseconds from the program's start. These runs
# are not among the timed ones above.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
# shellcheck source=../../scripts/lib/i386.sh
source "$source_dir/scripts/lib/i386.sh"
# Whether this machine runs 32-bit programs itself: empty when it does, the
# reason when it does not.
why_not_native_32bit() {
    local probe=0 emulator
    run_32bit_probe || probe=$?
    if [ $probe = 2 ]; then
        echo "the 32-bit probe cannot be built (binutils)"
    elif [ $probe != 0 ]; then
        echo "this machine's kernel cannot run 32-bit programs"
    elif emulator=$(i386_emulated_by) && [ -n "$emulator" ]; then
        echo "32-bit programs run here through an emulator (the kernel entry $binfmt/$emulator hands them to $(i386_entry_interpreter "$emulator")), so the times would be the emulator's"
    fi
}

if [ -z "${1:-}" ]; then
    runs=${2:-15}
    status=0
    echo "== the 64-bit build (build-windows-x64)"
    "$0" "$source_dir/build-windows-x64" "$runs" || status=$?
    echo
    echo "== the 32-bit build (build-windows-x86)"
    reason=$(why_not_native_32bit)
    if [ -n "$reason" ]; then
        echo "startup-windows.sh: the 32-bit build is not measured: $reason"
    else
        "$0" "$source_dir/build-windows-x86" "$runs" || status=$?
    fi
    exit $status
fi
build=$(realpath "$1")
runs=${2:-15}
bin=$build/bin
# The PE header's machine field: 014c for a 32-bit program, 8664 for a 64-bit one.
pe_machine() {
    local header
    header=$(od -An -t u4 -j 60 -N 4 "$1" | tr -d ' ')
    od -An -t x2 -j $((header + 4)) -N 2 "$1" | tr -d ' '
}
arch=x64
if [ -f "$bin/quorvaine.exe" ] && [ "$(pe_machine "$bin/quorvaine.exe")" = 014c ]; then
    arch=x86
    reason=$(why_not_native_32bit)
    if [ -n "$reason" ]; then
        echo "startup-windows.sh: $bin/quorvaine.exe is the 32-bit tool, not measured: $reason" >&2
        exit 2
    fi
fi
for program in quorvaine.exe ACSR2032.DLL bare_window_win32.exe; do
    [ -f "$bin/$program" ] || {
        echo "startup-windows.sh: $bin/$program is missing: build the windows-$arch preset" >&2
        exit 1
    }
done
# shellcheck source=../../scripts/lib/wine-prefix.sh
source "$source_dir/scripts/lib/wine-prefix.sh"
if [ ! -x "$wine64" ] || [ ! -x "$wineserver" ]; then
    echo "startup-windows.sh: Wine is missing (Debian package wine64)" >&2
    exit 1
fi
loader=$wine64
if [ "$arch" = x86 ]; then
    loader=$wine32
    [ -x "$loader" ] || { echo "startup-windows.sh: Wine's 32-bit loader is missing (wine32:i386)" >&2; exit 1; }
fi
command -v Xvfb >/dev/null || { echo "startup-windows.sh: Xvfb is missing (Debian package xvfb)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvaine-startup-windows.XXXXXX")
# Wine's server socket goes under TMPDIR: in here, it goes away with the rest.
mkdir "$work/tmp"
export WINEPREFIX=$work/wine/prefix WINEDEBUG=-all TMPDIR=$work/tmp
# shellcheck source=../../scripts/lib/virtual-display.sh
source "$here/../../scripts/lib/virtual-display.sh"
cleanup() {
    if [ -d "$WINEPREFIX" ]; then
        "$wineserver" -k 2>/dev/null || true
        "$wineserver" -w 2>/dev/null || true
    fi
    stop_virtual_display
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

cc -O2 -Wall -Wextra -o "$work/first_frame" "$here/first_frame.c" -lX11 ||
    { echo "startup-windows.sh: cannot build first_frame (gcc, libx11-dev)" >&2; exit 1; }

# The prefix first, with no display, as the tests make theirs.
echo "Making a Wine prefix in $WINEPREFIX"
(unset DISPLAY; "$source_dir/tests/support/wine-run.sh" "$work/wine" x64 --setup) >/dev/null

# -br: a black root window, behind the pixels first_frame looks at.
start_virtual_display "$work" -br || { cat "$work/xvfb.log" >&2; exit 1; }

# The same surroundings for both, with a fresh simulated card; the
# wineserver stays up between starts. The programs run in French, as the
# tool's users run it; the figures are worked out in the C locale.
export LC_ALL=C SIMREADER_STATE_FILE=$work/card
unset WINEDLLOVERRIDES SIMREADER_FAULTS SIMREADER_OPEN_RESULT
"$wineserver" -p
cd "$work"

measure() { # NAME-PREFIX PROGRAM.exe [VARIABLE=VALUE...]: one line of first_frame's figures
    local name=$1 program=$2
    shift 2
    "$work/first_frame" "$name" 30,283,92,16 500 env -u LC_ALL LANG=fr_FR.UTF-8 "$@" "$loader" "$bin/$program" \
        2>>"${trace:-$work/programs.log}" ||
        { cat "$work/programs.log" >&2; exit 1; }
}
tool() { measure KELVARO quorvaine.exe "$@"; }
bare() { measure "Bare window" bare_window_win32.exe "$@"; }

echo "Start-up under Wine ($arch): $runs runs of each, interleaved, on display $DISPLAY"
# The first start also brings up Wine's own helpers (its desktop and
# services), which then serve every later start. Wine ends its desktop a
# second after the last program on it: the bare window, run hidden for as
# long as the measures last, keeps it up, as a user's desktop is.
tool >/dev/null
bare >/dev/null
"$loader" "$bin/bare_window_win32.exe" --hidden >>"$work/programs.log" 2>&1 &
for ((run = 1; run <= runs; run++)); do
    bare >>"$work/bare.txt"
    tool >>"$work/tool.txt"
done

source "$here/compare.sh"
compare_runs "$work/bare.txt" "$work/tool.txt" "bare Win32 window (range)" "quorvaine.exe (range)" 24

# The timeline. Wine traces the calls of these functions, wherever they are
# called from, when WINEDEBUG asks for relay traces: each stands for a step.
"$wine64" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /f /d \
    'CreateWindowExW;LoadLibraryExW;GetProcAddress;SetWindowTextW;EnumChildWindows;UpdateWindow;SetDIBitsToDevice;GetMessageW' \
    >/dev/null 2>&1
timeline_run() { # NAME PROGRAM-FUNCTION RUN: appends one line of STAGE=MS to NAME-timeline.txt
    # A file of its own each run: Wine's helpers started by a run keep
    # writing to the one they were given.
    trace=$work/trace-$1-$3.txt
    "$2" WINEDEBUG=+pid,+timestamp,+relay,+loaddll >"$work/run.txt"
    awk -f "$here/timeline.awk" -f "$here/timeline-wine.awk" "$work/run.txt" "$trace" >>"$work/$1-timeline.txt"
    trace=
}
for ((run = 1; run <= runs; run++)); do
    timeline_run bare bare "$run"
    timeline_run tool tool "$run"
done
timeline_table "$work/bare-timeline.txt" "$work/tool-timeline.txt" 12 \
    "main:libraries loaded (entry point reached)" "display:display driver loaded" \
    "application:application window asked for (hidden)" "window:first window made (display connected)" \
    "form:form window asked for" "built:form built (reader library asked for)" \
    "library:reader library loaded" "bound:its five entries bound" "card:card read (code in its box)" \
    "rendered:pictures rendered (before the show)" "shown:window shown (UpdateWindow called)" "painted:pictures copied to the screen (last)" \
    "updated:first paint done (UpdateWindow back)" "loop:message loop entered" \
    "mapped:window mapped (X)" "frame:first frame with the code (X)" \
    "desktops:Wine desktop started in the run (count)"
for name in bare tool; do
    echo "runs of the $name timeline in which Wine's desktop had to be started: $(field "$work/$name-timeline.txt" desktops | awk '{ n += $1 } END { print n + 0 }')"
done

verdict() { awk -v r="$1" -v limit="$2" 'BEGIN { print (r <= limit) ? "met" : "MISSED" }'; }
echo
echo "start-up ratio under Wine (first frame with the code, tool / bare window): ${ratio[frame_ms]}  target <= 1.05: $(verdict "${ratio[frame_ms]}" 1.05)"
echo "memory ratio   under Wine (peak resident memory,      tool / bare window): ${ratio[hwm_kb]}  target <= 1.10: $(verdict "${ratio[hwm_kb]}" 1.10)"
echo "processor time under Wine (the Windows process, to the first frame):        ${ratio[cpu_ms]}"
