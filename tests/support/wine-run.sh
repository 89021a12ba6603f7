#!/usr/bin/env bash
# Runs a Windows program under Wine for ctest (CMAKE_CROSSCOMPILING_EMULATOR).
#   wine-run.sh STATE_DIR ARCH PROGRAM [ARGS...]   run PROGRAM, give its output and status
#   wine-run.sh STATE_DIR ARCH --gtest PROGRAM [ARGS...]
#                                    the same for a GoogleTest program, which
#                                    fails where it did not run to its end
#   wine-run.sh STATE_DIR ARCH --setup             make this run's private prefix
#   wine-run.sh STATE_DIR ARCH --shutdown          end the prefix's wineserver
# ARCH is x64 or x86. A 32-bit program on a machine that cannot run 32-bit
# code exits 77 with the reason: ctest reports it skipped.
set -uo pipefail

state=$1
arch=$2
shift 2
gtest=0
if [ "${1:-}" = --gtest ]; then
    gtest=1
    shift
fi

export WINEPREFIX=$state/prefix
export WINEDEBUG=-all
export LANG=fr_FR.UTF-8
unset LC_ALL
skip_code=77

# shellcheck source=../../scripts/lib/wine-prefix.sh
. "$(dirname "$0")/../../scripts/lib/wine-prefix.sh"
# shellcheck source=../../scripts/lib/i386.sh
. "$(dirname "$0")/../../scripts/lib/i386.sh"
# shellcheck source=gtest-result.sh
. "$(dirname "$0")/gtest-result.sh"

# Why 32-bit programs cannot run here, or nothing. Found once per ctest run,
# by the prefix's set-up: an emulator may have been registered since the last.
why_no_32bit() {
    local verdict=$state/32bit
    if [ ! -f "$verdict" ]; then
        mkdir -p "$state"
        local probe=0 blocking
        run_32bit_probe || probe=$?
        if [ $probe = 2 ]; then
            echo "cannot build the 32-bit probe (binutils)" >"$verdict"
        elif [ $probe != 0 ]; then
            blocking=$(i386_blocking_entries)
            if [ -n "$blocking" ]; then
                echo "32-bit programs do not run on this machine: $blocking (scripts/setup-i386-emulation.sh leaves an entry it did not make as it is)" >"$verdict"
            elif [ "${QUORVAINE_NO_I386_EMULATION:-}" = 1 ]; then
                echo "this machine's kernel cannot run 32-bit programs, and QUORVAINE_NO_I386_EMULATION=1 kept scripts/setup-i386-emulation.sh from registering an emulator for them" >"$verdict"
            else
                echo "this machine's kernel cannot run 32-bit programs, and no emulator is registered for them (scripts/setup-i386-emulation.sh registers QEMU's)" >"$verdict"
            fi
        elif [ ! -x "$wine32" ]; then
            echo "the 32-bit Wine loader is not installed (wine32:i386; scripts/setup-i386-emulation.sh installs it where 32-bit code runs)" >"$verdict"
        else
            : >"$verdict"
        fi
    fi
    cat "$verdict"
}

[ "${1:-}" = --setup ] && rm -f "$state/32bit"
loader=$wine64
if [ "$arch" = x86 ]; then
    # The 32-bit programs run in a prefix of both architectures, made by the
    # 64-bit Wine: where QEMU runs the 32-bit loader (a kernel that refuses
    # 32-bit code), only the test's own programs are emulated, not Wine's
    # services, and the prefix is made at native speed.
    loader=$wine32
    reason=$(why_no_32bit)
    if [ -n "$reason" ]; then
        echo "skipped: $reason"
        exit $skip_code
    fi
    # Under an emulator some faults reach Wine under other names: the tests
    # that look at them are told which entry emulates.
    QUORVAINE_I386_EMULATED_BY=$(i386_emulated_by)
    export QUORVAINE_I386_EMULATED_BY
fi

case "${1:-}" in
--setup)
    # A fresh prefix for every ctest run: nothing left from an earlier one.
    mkdir -p "$state"
    log=$state/setup.log
    make_wine_prefix "$log"
    status=$?
    if [ $status -ne 0 ]; then
        cat "$log"
        echo "wine-run: the prefix could not be made in $WINEPREFIX"
        exit 1
    fi
    echo "wine-run: prefix ready in $WINEPREFIX"
    exit 0
    ;;
--shutdown)
    [ -d "$WINEPREFIX" ] && "$wineserver" -k 2>/dev/null
    "$wineserver" -w 2>/dev/null
    echo "wine-run: wineserver of $WINEPREFIX ended"
    exit 0
    ;;
esac

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine-run: no prefix in $WINEPREFIX (the windows.prefix test makes it)"
    exit 1
fi
# Wine's helper processes keep the standard output of the program that
# started them: through a pipe, ctest would wait for them. A file ends that.
output=$(mktemp "$state/run.XXXXXX")
if [ $gtest = 1 ] && ! gtest_lists_only "$@"; then
    # The result file in a folder of this run's, as the program sees it
    # through Wine's Z: drive (the Unix root).
    results=$(mktemp -d "$state/result.XXXXXX")
    "$loader" "$@" "--gtest_output=xml:Z:$results/result.xml" >"$output" 2>&1 </dev/null
    status=$?
    cat "$output"
    gtest_verdict "$results/result.xml" $status "$(basename "$1")"
    status=$?
    rm -rf "$results"
else
    "$loader" "$@" >"$output" 2>&1 </dev/null
    status=$?
    cat "$output"
fi
rm -f "$output"
exit $status
