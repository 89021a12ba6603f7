#!/usr/bin/env bash
# Which commands set up the running of 32-bit programs: only those that run
# them (scripts/test.sh with its Windows builds, scripts/run.sh --windows
# x86). Each runs, from a copy of scripts/, on a fake machine whose kernel
# refuses 32-bit programs (fake_machine.sh), where the set-up, once reached,
# registers an emulator; cmake and ctest are stubs, the tool a script.
#   entry_scripts_test.sh SOURCE-DIR
set -uo pipefail
# shellcheck source=fake_machine.sh
. "$(dirname "$0")/fake_machine.sh"

tree=$work/tree
mkdir -p "$tree/build/bin"
cp -r "$source_dir/scripts" "$tree/"
: >"$tree/build/build.ninja"
printf '#!/bin/sh\necho the Linux tool ran\n' >"$tree/build/bin/quorvaine"
chmod +x "$tree/build/bin/quorvaine"
registered='binfmt register quorvaine-i386 ROOT/usr/local/libexec/quorvaine/qemu-i386-static F'

check() { # reaches|stays-clear STATUS SCRIPT [ARGS...] (from the copy of scripts/)
    local expected=$1 expected_status=$2 script=$3
    shift 3
    case_name="$script $*"
    new_machine
    given backports
    on_machine DISPLAY=:99 QUORVAINE_WINDOWS_TOOL="$work/not-built.exe" "$tree/scripts/$script" "$@"
    [ "$status" = "$expected_status" ] || fail "status $status, not $expected_status: $(printed)"
    if grep -qxF "$registered" "$state/log"; then
        [ "$expected" = reaches ] || fail "set up the emulator: $(logged)"
    else
        [ "$expected" = stays-clear ] || fail "did not set up the emulator: $(logged)"
    fi
    grep -q '^apt-get\|^dpkg' "$state/log" && [ "$expected" = stays-clear ] &&
        fail "installed something: $(logged)"
}

check stays-clear 0 run.sh
expect_printed "the Linux tool ran"
expect_log "cmake --build --preset default --target quorvaine close_window"
check stays-clear 1 run.sh --windows
check stays-clear 1 run.sh --windows x64
check reaches 1 run.sh --windows x86
expect_printed "run.sh: $work/not-built.exe was not built"
check stays-clear 0 test.sh --sanitize
check reaches 0 test.sh
check stays-clear 0 fuzz.sh --ci
finish
