#!/usr/bin/env bash
# quorvaine-cli program and watch under Wine, against the simulated reader
# whose slot this script fills and empties: two cards programmed, one put
# back and skipped, a second run on the journal refused, the journal's
# lines, and watch's one line per card.
#   card_run.sh CLI WINE-RUN STATE-DIR ARCH
set -uo pipefail

cli=$1
shift
runner=("$@")
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
native() { local path=${1//\//\\}; printf 'Z:%s' "$path"; }

for card in a b; do printf '31323334\n' > "$work/$card"; done
: > "$work/slot"
export SIMREADER_SLOT
SIMREADER_SLOT=$(native "$work/slot")
unset SIMREADER_STATE_FILE SIMREADER_FAULTS SIMREADER_OPEN_RESULT
journal=$(native "$work/run.csv")

# Waits until FILE holds a line matching PATTERN, at most 30 s (Wine is slow to start).
await() { # FILE PATTERN
    for ((i = 0; i < 300; i++)); do
        grep -q -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

"${runner[@]}" "$cli" program --journal "$journal" --first A001 --count 2 --interval 50 \
    > "$work/out" 2> "$work/err" </dev/null &
program=$!
await "$work/run.csv" '^time,' || fail "no journal header"
out=$("${runner[@]}" "$cli" program --journal "$journal" --first A001 --count 2 2>&1 </dev/null | tr -d '\r')
status=${PIPESTATUS[0]}
if [ "$status" -eq 77 ] && [[ $out == skipped:* ]]; then
    echo "$out"
    exit 77
fi
[ "$status" -eq 11 ] || fail "a second run on the journal: status $status, not 11: $out"
grep -q "is in use by another run; nothing is written" <<<"$out" || fail "second run said: $out"

echo a > "$work/slot"
# The runner gives the program's output once it has ended: the journal says
# how far it is.
await "$work/run.csv" '^[^,]*,31 32 33 34,A001,41 30 30 31,ok,' || fail "card a not programmed"
: > "$work/slot"
sleep 0.5
echo a > "$work/slot" # put back
await "$work/run.csv" ',A001,41 30 30 31,skipped,' || fail "card a put back not skipped"
: > "$work/slot"
sleep 0.5
echo b > "$work/slot"
wait "$program"
status=$?
[ "$status" -eq 0 ] || fail "program: status $status: $(cat "$work/out" "$work/err")"
grep -q '^1/2 A001 (was 1234)' "$work/out" || fail "card a: $(cat "$work/out")"
grep -q '^2/2 A002 (was 1234)' "$work/out" || fail "card b: $(cat "$work/out")"
cat "$work/err" >> "$work/out" # the runner may merge them
grep -q "programmed earlier in this run: left as it is" "$work/out" || fail "put back: $(cat "$work/out")"
[ "$(cat "$work/a")" = 41303031 ] || fail "card a holds $(cat "$work/a")"
[ "$(cat "$work/b")" = 41303032 ] || fail "card b holds $(cat "$work/b")"
results=$(cut -d, -f3,5 "$work/run.csv" | tr -d '\r' | tr '\n' ' ')
[ "$results" = "code,result A001,ok A001,skipped A002,ok " ] || fail "journal: $results"

# watch: one line per card, the card left in counting once.
: > "$work/slot"
"${runner[@]}" "$cli" watch --count 2 --interval 50 > "$work/watch" 2>&1 </dev/null &
watch=$!
sleep 3
echo a > "$work/slot"
sleep 2
: > "$work/slot"
sleep 0.5
echo b > "$work/slot"
wait "$watch" || fail "watch: status $?"
[ "$(tr -d '\r' < "$work/watch")" = "$(printf 'A001\nA002')" ] || fail "watch said: $(cat "$work/watch")"

if ((failures)); then
    echo "$failures failure(s)"
    exit 1
fi
echo "card_run: all passed"
