#!/usr/bin/env bash
# quorvaine-cli as a script runs it, against the simulated reader it finds as
# the tool does: write then read, --hex, é and € on the command line, each
# failure's status and line, readers.conf, and no reader library at all.
#   cli_session.sh CLI                          on Linux
#   cli_session.sh CLI WINE-RUN STATE-DIR ARCH  under Wine (its output and
#                                               errors come merged)
set -uo pipefail

cli=$1
shift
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

for fault in no-reader:4:'Lecteur non présent' no-session:5:'Probleme' no-card:6:'Carte non présente'; do
    IFS=: read -r name code text <<<"$fault"
    SIMREADER_FAULTS=$name run read
    expect "read with $name" "$code" "quorvaine-cli: $text: .*"
done
SIMREADER_FAULTS=no-card run write 1111
expect "write with no-card" 6 'quorvaine-cli: Carte non présente: writing the code to the card failed'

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
