#!/usr/bin/env bash
# The decisions of scripts/setup-i386-emulation.sh, case by case, on a fake
# machine (fake_machine.sh): what it installs, writes or removes, what it
# prints, and, where 32-bit programs still cannot run, the reason the 32-bit
# Windows tests skip with.
#   setup_test.sh SOURCE-DIR
set -uo pipefail
# shellcheck source=fake_machine.sh
. "$(dirname "$0")/fake_machine.sh"

# Runs the set-up on a fresh machine made of WORDS and checks the outcome:
# the stubs' log holds exactly the LINEs after "log" (none: nothing done),
# the output each FRAGMENT after "says" (none: nothing printed), the status is
# N (0 if not given) and, with "skips", the 32-bit tests skip saying FRAGMENT.
check() { # NAME WORDS [log LINE...] [says FRAGMENT...] [skips FRAGMENT] [status N]
    case_name=$1
    local words=$2 mode='' lines=() says=() skip='' expected_status=0 arg
    shift 2
    for arg in "$@"; do
        case $mode:$arg in
        *:log | *:says | *:skips | *:status) mode=$arg ;;
        log:*) lines+=("$arg") ;;
        says:*) says+=("$arg") ;;
        skips:*) skip=$arg ;;
        status:*) expected_status=$arg ;;
        esac
    done
    new_machine
    # shellcheck disable=SC2086 # the machine's words
    given $words
    on_machine "$source_dir/scripts/setup-i386-emulation.sh"
    [ "$status" = "$expected_status" ] || fail "status $status, not $expected_status: $(printed)"
    expect_log "$(IFS='|'; echo "${lines[*]}")"
    if [ ${#says[@]} -eq 0 ]; then
        expect_printed -
    else
        expect_printed "$(IFS='|'; echo "${says[*]}")"
    fi
    [ -z "$skip" ] || expect_skip "$skip"
}

binfmt=ROOT/proc/sys/fs/binfmt_misc
backports=1:10.0.2+ds-2+deb13u1~bpo12+1
emulator=ROOT/usr/local/libexec/quorvaine/qemu-i386-static
register_ours="binfmt register quorvaine-i386 $emulator F"
taken="write $emulator.version"
from_backports=("apt-get update" "apt-get download qemu-user-static/bookworm-backports" "$taken")
add_wine32=("dpkg --add-architecture i386" "apt-get update" "apt-get install wine32:i386")
backports_source=ROOT/etc/apt/sources.list.d/quorvaine-backports.sources
announced_source="Changed on this machine: apt reads Debian's bookworm-backports suite from $backports_source. To undo: rm $backports_source, then apt-get update"
announced_qemu="Changed on this machine: $emulator, QEMU's i386 emulator alone, from qemu-user-static $backports (no package installed). To undo: rm -rf ROOT/usr/local/libexec/quorvaine"
announced_entry="Changed on this machine: the kernel runs every 32-bit Linux program through $emulator ($backports), until the machine restarts: "
undo_entry="To undo: echo -1 > $binfmt/quorvaine-i386"

check "kernel runs them, no entry" "kernel-runs"
check "kernel runs them, the user's entry disabled" "kernel-runs entry=qemu-i386:disabled:other"
check "kernel runs them, the user's entry names an interpreter that is gone" \
    "kernel-runs entry=qemu-i386:enabled:gone"
check "kernel runs them, no wine32" "kernel-runs no-wine32" \
    log "${add_wine32[@]}" \
    says "Installing: wine32:i386" \
    "Changed on this machine: dpkg takes packages of the i386 architecture. To undo: apt-get purge --allow-remove-essential \$(dpkg-query -W -f '\${binary:Package}\n' '*:i386'), then dpkg --remove-architecture i386" \
    "Changed on this machine: the packages libgcc-s1:i386 libwine:i386 wine32:i386, which apt installed for wine32:i386. To undo: apt-get purge --allow-remove-essential libgcc-s1:i386 libwine:i386 wine32:i386"

check "kernel refuses, no i386 entry (one for arm)" "entry=qemu-arm:enabled:arm" \
    log "write $backports_source" "${from_backports[@]}" "$register_ours" \
    says "$announced_source" "$announced_qemu" "${announced_entry}this kernel refuses 32-bit programs" "$undo_entry"
check "kernel refuses, binfmt_misc not mounted" "unmounted backports" \
    log "${from_backports[@]}" "mount -t binfmt_misc binfmt_misc $binfmt" "$register_ours" \
    says "Changed on this machine: binfmt_misc is mounted on $binfmt, until the machine restarts. To undo: umount $binfmt, once no entry is left in it" \
    "$announced_entry"
check "kernel refuses, no wine32: installed once the emulator runs" "no-wine32 backports" \
    log "${from_backports[@]}" "$register_ours" "${add_wine32[@]}" \
    says "$announced_entry" "Installing: wine32:i386"
check "kernel refuses, our entry sound" "qemu=$backports entry=quorvaine-i386:enabled:ours"
check "kernel refuses, our entry's emulator gone" "entry=quorvaine-i386:enabled:ours backports" \
    log "${from_backports[@]}" "binfmt quorvaine-i386 -1" "$register_ours" \
    says "$announced_qemu" "${announced_entry}our entry had an emulator that is gone or older than 1:8" "$undo_entry"
check "kernel refuses, our entry with QEMU 7.2" \
    "qemu=1:7.2+dfsg-7+deb12u7 entry=quorvaine-i386:enabled:ours backports" \
    log "${from_backports[@]}" "binfmt quorvaine-i386 -1" "$register_ours" \
    says "Changed on this machine: $emulator from qemu-user-static $backports in place of 1:7.2+dfsg-7+deb12u7's. To undo: rm -rf ROOT/usr/local/libexec/quorvaine" \
    "$announced_entry" "$undo_entry"
check "kernel refuses, our entry disabled" "qemu=$backports entry=quorvaine-i386:disabled:ours" \
    says "the kernel entry $binfmt/quorvaine-i386 is disabled: left so (echo 1 > $binfmt/quorvaine-i386 turns it on again), and the 32-bit Windows tests are skipped" \
    skips "32-bit programs do not run on this machine: the kernel entry $binfmt/quorvaine-i386 for them is disabled"
check "kernel refuses, the user's entry runs them" "entry=qemu-i386:enabled:other"
check "kernel refuses, the user's entry disabled" "entry=qemu-i386:disabled:other" \
    says "32-bit programs do not run: the kernel entry $binfmt/qemu-i386 for them is disabled. Left as it is (this script changes no entry it did not make), and the 32-bit Windows tests are skipped" \
    skips "32-bit programs do not run on this machine: the kernel entry $binfmt/qemu-i386 for them is disabled"
check "kernel refuses, the user's entry names an interpreter that is gone" "entry=qemu-i386:enabled:gone" \
    says "32-bit programs do not run: the kernel entry $binfmt/qemu-i386 hands them to ROOT/usr/bin/qemu-i386-gone, which is not there. Left as it is" \
    skips "the kernel entry $binfmt/qemu-i386 hands them to ROOT/usr/bin/qemu-i386-gone, which is not there"
check "kernel refuses, QUORVAINE_NO_I386_EMULATION=1" "no-emulation" \
    skips "QUORVAINE_NO_I386_EMULATION=1 kept scripts/setup-i386-emulation.sh from registering an emulator"

check "kernel refuses, backports line commented out" "commented-backports" \
    log "write $backports_source" "${from_backports[@]}" "$register_ours" \
    says "$announced_source" "$announced_entry"
check "kernel refuses, backports already configured" "backports" \
    log "${from_backports[@]}" "$register_ours" \
    says "$announced_qemu" "$announced_entry"
check "kernel refuses, backports stanza Enabled: no" "disabled-backports" \
    log "write $backports_source" "${from_backports[@]}" "$register_ours" \
    says "$announced_source"
check "kernel refuses, one sources.list line with options" "list-only" \
    log "write ROOT/etc/apt/sources.list.d/quorvaine-backports.list" "${from_backports[@]}" "$register_ours" \
    says "from ROOT/etc/apt/sources.list.d/quorvaine-backports.list. To undo: rm ROOT/etc/apt/sources.list.d/quorvaine-backports.list, then apt-get update"
check "kernel refuses, no Debian entry to derive backports from" "no-debian" \
    says "no Debian entry for bookworm in this machine's apt sources" "QEMU could not be installed" \
    skips "no emulator is registered for them" \
    status 1
check "kernel refuses, the release's own QEMU is 8 or later" "candidate=1:8.2.2" \
    log "apt-get download qemu-user-static" "$taken" "$register_ours" \
    says "Changed on this machine: $emulator, QEMU's i386 emulator alone, from qemu-user-static 1:8.2.2 (no package installed). To undo: rm -rf ROOT/usr/local/libexec/quorvaine"

finish
