#!/usr/bin/env bash
# A reader library whose entry faults (an access violation, or at start a
# stack overflow where KIND says stack): the error display comes up (captioned with the program's title, the fault, the
# address, the module and the entry in its text, one OK), the rest of the
# handler does not run, and the tool goes on. At Quitter or at the close box
# the window stays; the next one ends the tool with status 0 without calling
# the entry that faulted again.
#   reader_fault.sh WINE-RUN STATE-DIR ARCH TOOL INSPECTOR FAULTING-READER start|Quitter|close-box [access|stack]
set -euo pipefail
source "$(dirname "$0")/common.sh"
faulting_reader=$1 when=$2 kind=${3:-access}

# The faulting library beside a copy of the tool, where the tool looks first.
mkdir "$work/tool"
cp "$tool" "$work/tool/"
cp "$faulting_reader" "$work/tool/ACSR2032.DLL"
tool=$work/tool/$(basename "$tool")
calls=$work/calls
digits='[0-9A-F]{16}' zeros='0{16}'
[ "$wine_arch" = x86 ] && digits='[0-9A-F]{8}' zeros='0{8}'
fault="Violation d'accès à l'adresse $digits dans le module 'ACSR2032.DLL' \(entrée ENTRY\)\. Ecriture de l'adresse $zeros\."
[ "$kind" = stack ] && fault="Débordement de pile à l'adresse $digits dans le module 'ACSR2032.DLL' \(entrée ENTRY\)"
# Where 32-bit Wine runs under QEMU's user-mode emulation, a fault reaches
# Wine without a trustworthy trap number and Wine names it as it can: there
# only the place, the module and the entry are checked.
# shellcheck source=../../../scripts/lib/i386.sh
source "$(dirname "$0")/../../../scripts/lib/i386.sh"
if [ "$wine_arch" = x86 ] && [ -n "$(i386_emulated_by)" ]; then
    # QEMU's user-mode emulator has no room to deliver a fault on an
    # exhausted stack: it ends itself.
    if [ "$kind" = stack ]; then
        echo "skipped: the 32-bit emulator cannot survive a stack overflow"
        exit 77
    fi
    fault=".* à l'adresse $digits dans le module 'ACSR2032.DLL' \\(entrée ENTRY\\).*"
fi

entry=AC_EndSession
[ "$when" = start ] && entry=AC_Open

# The entries called so far, on one line (the log is a Windows text file).
called() { tr -d '\r' <"$calls" | tr '\n' ' '; }

# Checks the error display, answers it and expects the calls so far.
expect_fault_box() { # CALLS
    local box
    box=$(wait_window '^Quorvaine$')
    inspected Quorvaine
    expect_line "Static .*\"${fault/ENTRY/$entry}\"" "no fault message"
    expect_line 'Button .* enabled (focus|-) "OK"' "no OK button"
    [ "$(grep -c '^Button' "$work/inspect")" = 1 ] || fail "more than one button: $(cat "$work/inspect")"
    press "$box" Return
    wait_gone "$box"
    [ "$(called)" = "$1" ] || fail "calls: $(cat "$calls"), not $1"
}

end_once() {
    inspected KELVARO
    case $when in
    close-box)
        x='' y=''
        read -r x y < <(sed -nE 's/^close-box ([0-9]+),([0-9]+)$/\1 \2/p' "$work/inspect") || true
        [ -n "$x" ] || fail "the window has no close box"
        xdotool mousemove --sync "$x" "$y" click 1
        ;;
    *) click_control Quitter ;;
    esac
}

start_wine
start_windows_tool FAKE_READER_FAULT="$entry:$kind" FAKE_READER_LOG="$(wine_path "$calls")"
if [ "$when" = start ]; then
    expect_fault_box "AC_Open "
    wait_window "$MAIN_WINDOW" >/dev/null
    inspected KELVARO
    click_control Quitter
    expect_exit_zero "Quitter after a fault in AC_Open"
    [ "$(called)" = "AC_Open AC_EndSession AC_Close " ] || fail "calls: $(cat "$calls")"
    echo "PASS: a fault ($kind) in AC_Open at start is shown, and the tool goes on"
    exit 0
fi
wait_window "$MAIN_WINDOW" >/dev/null
end_once
expect_fault_box "AC_Open AC_StartSession AC_ExchangeAPDU AC_EndSession "
[ -n "$(visible "$MAIN_WINDOW")" ] || fail "the window went with the fault"
end_once
expect_exit_zero "$when again after a fault in AC_EndSession"
[ "$(called)" = "AC_Open AC_StartSession AC_ExchangeAPDU AC_EndSession AC_Close " ] ||
    fail "calls: $(cat "$calls")"
echo "PASS: $when: the fault is shown, the window stays, and the next $when ends with status 0"
