#!/usr/bin/env bash
# quorvaine-cli as a script runs it, against the simulated reader it finds as
# the tool does: write then read, --hex, é and € on the command line, codes
# refused or replaced, each failure's status and line, output that cannot be
# written, readers.conf, no reader library at all, and a reader library that
# faults in each entry.
#   cli_session.sh CLI FAULTING-LIBRARY                          on Linux
#   cli_session.sh CLI FAULTING-LIBRARY WINE-RUN STATE-DIR ARCH  under Wine (its
#                                                   output and errors merged)
set -uo pipefail

cli=$1
faulting=$2
shift 2
runner=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

native() { # UNIX-PATH: as the program names it
    if ((${#runner[@]})); then
        local path=${1//\//\\}
        printf 'Z:%s' "$path"
    else
        printf '%s' "$1"
    fi
}

# Runs PROGRAM with ARGS; its output (without carriage returns) in $output,
# its status in $status. A 32-bit run where this machine cannot run one ends
# the test as skipped.
run_program() { # PROGRAM ARGS...
    output=$("${runner[@]}" "$@" 2>&1 </dev/null | tr -d '\r')
    status=${PIPESTATUS[0]}
    if [ "$status" -eq 77 ] && [[ $output == skipped:* ]]; then
        echo "$output"
        exit 77
    fi
}
run() { run_program "$cli" "$@"; }

expect() { # WHAT STATUS LINE-PATTERN
    [ "$status" -eq "$2" ] || fail "$1: status $status, not $2; it said: $output"
    grep -qx -- "$3" <<<"$output" || fail "$1: no line /$3/ in: $output"
}

unset LD_LIBRARY_PATH SIMREADER_FAULTS SIMREADER_OPEN_RESULT
export HOME=$work/home XDG_CONFIG_HOME=$work/config
mkdir -p "$HOME"
export SIMREADER_STATE_FILE
SIMREADER_STATE_FILE=$(native "$work/card")

run write 5678
expect "write 5678" 0 '.*'
[ -z "$(grep -v '^simulated reader:' <<<"$output")" ] || fail "write 5678 printed: $output"
run read
expect "read after write 5678" 0 '5678'
run read --hex
expect "read --hex" 0 '35 36 37 38'

# é and € are one Windows-1252 byte each; a shorter code ends with a zero.
run write 'é€'
expect "write é€" 0 '.*'
run read
expect "read after write é€" 0 'é€'
run read --hex
expect "read --hex after write é€" 0 'E9 80 00 00'

# A code the card cannot hold as typed: refused, the card untouched; with
# --replace, written as the window writes it, and said. (A Windows program
# gets its arguments as UTF-16 text: bytes that are not UTF-8 are Linux's.)
refused_codes=('Ω123:"Ω" (U+03A9, character 1) has no Windows-1252 byte:?123:3F 31 32 33'
    "ABCDEFGH:it has 8 characters, more than the card's 4:ABCD:41 42 43 44")
((${#runner[@]})) ||
    refused_codes+=($'\xE9t\xE9:byte 0xE9 (character 1) is not UTF-8 text:?t?:3F 74 3F 00')
for refused in "${refused_codes[@]}"; do
    IFS=: read -r code why written hex <<<"$refused"
    run write "$code"
    expect "write $code" 2 "quorvaine-cli: the code is refused and nothing is written: $why (--replace writes it as the window does)"
    run read --hex
    expect "read --hex after a refused write" 0 'E9 80 00 00'
    run write --replace "$code"
    expect "write --replace $code" 0 "quorvaine-cli: --replace: writing \"$written\", not the code as typed: $why"
    run read --hex
    expect "read --hex after write --replace $code" 0 "$hex"
    run write 'é€'
done

for fault in no-reader:4:'Lecteur non présent' no-session:5:'Probleme' no-card:6:'Carte non présente'; do
    IFS=: read -r name code text <<<"$fault"
    SIMREADER_FAULTS=$name run read
    expect "read with $name" "$code" "quorvaine-cli: $text: .*"
done
SIMREADER_FAULTS=no-card run write 1111
expect "write with no-card" 6 'quorvaine-cli: Carte non présente: writing the code to the card failed'

# Output that cannot be written is a failure with its own status (Linux: the
# Windows runner merges both outputs into a file of its own).
if ! ((${#runner[@]})); then
    for how in full closed; do
        for args in read --help; do
            if [ $how = full ]; then
                said=$("$cli" $args 2>&1 >/dev/full)
            else
                said=$("$cli" $args 2>&1 >&-)
            fi
            status=$?
            [ "$status" -eq 9 ] || fail "$args over $how output: status $status, not 9"
            [ "$said" = 'quorvaine-cli: cannot write to standard output' ] ||
                fail "$args over $how output said: $said"
        done
    done
    # Standard error full: a success that had to say something is not one;
    # a failure keeps the status that tells it.
    "$cli" write --replace ABCDE 2>/dev/full >/dev/null
    status=$?
    [ "$status" -eq 9 ] || fail "write --replace with standard error full: status $status, not 9"
    SIMREADER_FAULTS=no-card "$cli" read 2>/dev/full >/dev/null
    status=$?
    [ "$status" -eq 6 ] || fail "a failed read with standard error full: status $status, not 6"
    run write 'é€'
fi

# A reader library that faults inside each entry in turn: one line, in UTF-8,
# the entries that did not fault close the reader, and status 8.
mkdir "$work/faulting"
cp "$faulting" "$work/faulting/ACSR2032.DLL"
if ((${#runner[@]})); then
    cp "$cli" "$work/faulting/"
    faulting_cli=$work/faulting/$(basename "$cli")
    export FAKE_READER_LOG
    FAKE_READER_LOG=$(native "$work/faulting/calls")
else
    faulting_cli=$cli
    export FAKE_READER_LOG=$work/faulting/calls
fi
for entry in AC_Open:AC_Open AC_StartSession:AC_Open,AC_StartSession,AC_EndSession,AC_Close \
    AC_ExchangeAPDU:AC_Open,AC_StartSession,AC_ExchangeAPDU,AC_EndSession,AC_Close \
    AC_EndSession:AC_Open,AC_StartSession,AC_ExchangeAPDU,AC_EndSession,AC_Close \
    AC_Close:AC_Open,AC_StartSession,AC_ExchangeAPDU,AC_EndSession,AC_Close; do
    IFS=: read -r name calls <<<"$entry"
    rm -f "$work/faulting/calls"
    LD_LIBRARY_PATH=$work/faulting FAKE_READER_FAULT=$name:access run_program "$faulting_cli" read
    expect "a fault in $name" 8 "quorvaine-cli: the reader library faulted: .*$name.*"
    [ "$(grep -c . <<<"$output")" -eq 1 ] || fail "a fault in $name: more than one line: $output"
    iconv -f UTF-8 -t UTF-8 <<<"$output" >/dev/null 2>&1 || fail "a fault in $name: not UTF-8: $output"
    [ "$(tr -d '\r' <"$work/faulting/calls" | paste -sd,)" = "$calls" ] ||
        fail "a fault in $name: calls $(paste -sd, "$work/faulting/calls"), not $calls"
done
unset FAKE_READER_LOG

# The settings file, under the environment.
if ((${#runner[@]})); then
    # Beside the program, with a byte order mark and CRLF line ends.
    mkdir "$work/program"
    cp "$cli" "$(dirname "$cli")/ACSR2032.DLL" "$work/program/"
    conf=$work/program/readers.conf
    printf '\xEF\xBB\xBF# faults\r\nSIMREADER_FAULTS=no-session\r\n' >"$conf"
    program=$work/program/$(basename "$cli")
else
    mkdir -p "$XDG_CONFIG_HOME/quorvaine"
    conf=$XDG_CONFIG_HOME/quorvaine/readers.conf
    printf '# faults\nSIMREADER_FAULTS=no-session\n' >"$conf"
    program=$cli
fi
run_program "$program" read
expect "read with readers.conf" 5 'quorvaine-cli: Probleme: .*'
SIMREADER_FAULTS=no-card run_program "$program" read
expect "read with readers.conf under the environment" 6 'quorvaine-cli: Carte non présente: .*'
printf 'SIMREADER_FAULTS=no-sesion\n' >"$conf"
run_program "$program" read
expect "read with a bad line in readers.conf" 0 'é€'
grep -q "^simulated reader: .*readers.conf, line 1: .*no-sesion" <<<"$output" ||
    fail "no line for the bad line of readers.conf in: $output"
rm -f "$conf"

# Alone in a folder, started from one that holds a reader library: the
# current folder is never searched.
mkdir "$work/alone" "$work/current"
cp "$cli" "$work/alone/"
cp "$(dirname "$cli")/ACSR2032.DLL" "$work/current/"
cd "$work/current" || exit 1
run_program "$work/alone/$(basename "$cli")" read
expect "read with no reader library" 3 'quorvaine-cli: Fichier ACSR2032.DLL introuvable: .*'

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "PASS: quorvaine-cli against the simulated reader"
