#!/usr/bin/env bash
# Start-up and peak memory of the tool against a bare Qt window with one
# label (bare_window, built with the same flags), then what drawing each of
# the tool's pictures costs (picture_decode_bench).
#
#   bench/startup/startup.sh [BUILD-FOLDER] [RUNS]      (build, 15)
#
# Method. Both programs run on one virtual display (Xvfb, black root) with
# the same surroundings, one after the other, RUNS times each, interleaved so
# that drifts of the machine touch both alike, after one unmeasured run of
# each to warm the disk caches. first_frame starts each one and times, from
# outside, the moment the X server holds pixels of drawn text where the code
# is shown (inside the tool's "Code actuel" box, its frame left out, and the
# bare window's label at the same place): the first frame with the code, as
# a user sees it. (FIRST_FRAME_DUMP=FILE.pgm shows what was seen then.) It also notes
# when the window was mapped and the processor time used until that frame,
# and reads the peak resident memory (VmHWM) half a second later, before
# ending the program. The medians are compared; the targets are a start-up
# of at most 1.05 times the bare window's and a peak memory of at most 1.10.
#
# Then the instructions each program runs, in all its threads, from its start
# to its first frame: until its first paint has been handed to the display
# (callgrind on Qt's offscreen platform, its counts written out as the first
# call of QBackingStore::flush returns; the program is then sent SIGTERM,
# or once it has used no processor time for STARTUP_IDLE seconds (default 2)
# without a frame). Repeatable where times are not, and not counting what an idle
# window does afterwards (a blinking cursor repaints its box), which a count
# until the end would, more or less of it in each run. The target is at most
# 1.35 times the bare window's.
#
# Then the timeline of both start-ups, RUNS more interleaved runs with
# timeline_preload.so preloaded (see timeline_preload.c), which
# notes when each program reaches each step of its start-up through the
# libraries it calls: the medians of each step, in milliseconds from the
# program's start, and the X round trips it waited for until it was shown.
# These runs are not among the timed ones above.
set -euo pipefail

build=$(realpath "${1:-$(dirname "$0")/../../build}")
runs=${2:-15}
bin=$build/bin
here=$(cd "$(dirname "$0")" && pwd)
for program in quorvaine bare_window first_frame timeline_preload.so picture_decode_bench; do
    [ -f "$bin/$program" ] || { echo "startup.sh: $bin/$program is missing: build the default preset" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "startup.sh: Xvfb is missing (Debian package xvfb)" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "startup.sh: valgrind is missing (Debian package valgrind)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvaine-startup.XXXXXX")
# shellcheck source=../../scripts/lib/virtual-display.sh
source "$here/../../scripts/lib/virtual-display.sh"
cleanup() {
    stop_virtual_display
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# -br: a black root window, behind the pixels first_frame looks at.
start_virtual_display "$work" -br || { cat "$work/xvfb.log" >&2; exit 1; }

# The same surroundings for both: no desktop settings, no session bus, a
# fresh simulated card beside the tool.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORMTHEME='' \
    DBUS_SESSION_BUS_ADDRESS=disabled: SIMREADER_STATE_FILE=$work/card
unset LD_LIBRARY_PATH SIMREADER_FAULTS SIMREADER_OPEN_RESULT

measure() { # NAME-PREFIX COMMAND...: one line of first_frame's figures
    "$bin/first_frame" "$1" 27,261,91,15 500 "${@:2}" 2>>"$work/programs.log" ||
        { cat "$work/programs.log" >&2; exit 1; }
}
tool() { measure KELVARO "$@" "$bin/quorvaine"; } # [env VARIABLE=VALUE...]
bare() { measure "Bare window" "$@" "$bin/bare_window"; }

echo "Start-up: $runs runs of each, interleaved, on display $DISPLAY"
tool >/dev/null
bare >/dev/null
for ((run = 1; run <= runs; run++)); do
    bare >>"$work/bare.txt"
    tool >>"$work/tool.txt"
done

source "$here/compare.sh"
compare_runs "$work/bare.txt" "$work/tool.txt" "bare window (range)" "quorvaine (range)" 22

instructions() { # PROGRAM: the instructions of all its threads to its first frame
    local out=$work/callgrind.out pid used last=-1 still=0
    rm -f "$out" "$out".*
    QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --callgrind-out-file="$out" \
        --dump-after='QBackingStore::flush*' "$1" \
        >>"$work/programs.log" 2>&1 &
    pid=$!
    # Ended once the first frame's counts are written whole (callgrind ends a
    # dump with its totals; every later frame would write another), or once
    # it has used no processor time for STARTUP_IDLE seconds: a fixed time
    # would cut a start-up short on a busy machine.
    while kill -0 "$pid" 2>/dev/null; do
        sleep 0.5
        if grep -q '^totals:' "$out.1" 2>/dev/null; then
            kill -TERM "$pid"
            break
        fi
        used=$(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null) || break
        if [ "$used" = "$last" ]; then still=$((still + 1)); else still=0; fi
        last=$used
        if ((still >= 2 * ${STARTUP_IDLE:-2})); then
            kill -TERM "$pid"
            break
        fi
    done
    wait "$pid" || true
    # The first dump: the counts as the first frame was handed over.
    [ -s "$out.1" ] || { cat "$work/programs.log" >&2; echo "startup.sh: no first frame in callgrind's output for $1" >&2; exit 1; }
    sed -n 's/^\(totals\|summary\): *\([0-9]*\).*/\2/p' "$out.1" | tail -n 1
}
bare_instructions=$(instructions "$bin/bare_window")
tool_instructions=$(instructions "$bin/quorvaine")
ratio[instructions]=$(awk -v t="$tool_instructions" -v b="$bare_instructions" 'BEGIN { printf "%.3f", t / b }')
printf '%-10s %22s %22s %8s\n' instr "$bare_instructions" "$tool_instructions" "${ratio[instructions]}"

# The timeline: the same runs again, interleaved, each program with
# timeline_preload.so, which notes from outside the program when it reaches
# each step (see timeline_preload.c); first_frame's figures end each run.
timeline_run() { # NAME PROGRAM-FUNCTION: appends one line of STAGE=MS to NAME-timeline.txt
    rm -f "$work/marks"
    "$2" env LD_PRELOAD="$bin/timeline_preload.so" TIMELINE_FILE="$work/marks" >"$work/run.txt"
    awk -f "$here/timeline.awk" -f "$here/timeline-linux.awk" "$work/run.txt" "$work/marks" >>"$work/$1-timeline.txt"
}
for ((run = 1; run <= runs; run++)); do
    timeline_run bare bare
    timeline_run tool tool
done
timeline_table "$work/bare-timeline.txt" "$work/tool-timeline.txt" 12 \
    "main:libraries loaded (main entered)" "toolkit:toolkit up (display connected)" \
    "form:form begun (first caption)" "built:form built (reader library asked for)" \
    "library:reader library loaded (first entry bound)" "bound:its five entries bound" "card:card read (code in its box)" \
    "shown:window shown (show returned)" "loop:event loop entered" \
    "jpeg:logo decoded (JPEG)" "rendered:pictures rendered (last helper)" \
    "painted:pictures drawn (last)" "mapped:window mapped (X)" "frame:first frame with the code (X)" \
    "fonts:font configuration loaded (helper)" \
    "join_wait:waited for the font helper (ms)" "x_replies:X replies waited for until shown"

verdict() { awk -v r="$1" -v limit="$2" 'BEGIN { print (r <= limit) ? "met" : "MISSED" }'; }
echo
echo "start-up ratio (first frame with the code, tool / bare window): ${ratio[frame_ms]}  target <= 1.05: $(verdict "${ratio[frame_ms]}" 1.05)"
echo "memory ratio   (peak resident memory,      tool / bare window): ${ratio[hwm_kb]}  target <= 1.10: $(verdict "${ratio[hwm_kb]}" 1.10)"
echo "instructions   (all threads, first frame,  tool / bare window): ${ratio[instructions]}  target <= 1.35: $(verdict "${ratio[instructions]}" 1.35)"

echo
echo "Drawing each picture (decoded and stretched to its size in the window, against full size):"
"$bin/picture_decode_bench"
