#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset, in build-fuzz/) and runs them.
#   scripts/fuzz.sh [SECONDS]   runs each target for SECONDS (default 600) on a
#                               scratch copy of its seed corpus, and prints the
#                               executions it reached and what it found
#   scripts/fuzz.sh --ci        runs the fuzz tests of ctest: each target for
#                               QUORVAINE_FUZZ_SECONDS (30 s), failing on any finding
set -euo pipefail
cd "$(dirname "$0")/.."

mode=hand
seconds=600
case "${1:-}" in
--ci) mode=ci ;;
'') ;;
*[!0-9]* | 0)
    echo "usage: $0 [SECONDS | --ci]" >&2
    exit 2
    ;;
*) seconds=$1 ;;
esac

scripts/install-deps.sh
cmake --preset fuzz
cmake --build --preset fuzz

# The executions a libFuzzer log reports, or "?" when it ended before saying.
executions() {
    sed -n 's/^stat::number_of_executed_units: *//p' "$1" | tail -n 1 | grep . || echo '?'
}

if [ "$mode" = ci ]; then
    status=0
    ctest --preset fuzz || status=$?
    # ctest keeps each test's output; the executions reached, for the record.
    log=build-fuzz/Testing/Temporary/LastTest.log
    if [ -f "$log" ]; then
        awk '/ Testing: fuzz\./ { name = $NF }
             /^stat::number_of_executed_units:/ { print name ": " $2 " executions" }' "$log"
    fi
    exit "$status"
fi

found=0
for fuzzer in build-fuzz/fuzz/*_fuzzer; do
    [ -f "$fuzzer" ] && [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    work=build-fuzz/fuzz/hand/$name
    log=build-fuzz/fuzz/hand/$name.log
    mkdir -p build-fuzz/fuzz/hand
    echo "$name: running for ${seconds} s (log: $log)"
    status=0
    tests/fuzz/run-fuzzer.sh "$fuzzer" "tests/fuzz/corpus/${name%_fuzzer}" "$work" "$seconds" \
        >"$log" 2>&1 || status=$?
    findings=$(find "$work/findings" -type f | sort)
    if [ "$status" -eq 0 ] && [ -z "$findings" ]; then
        echo "$name: $(executions "$log") executions, nothing found"
    else
        found=1
        echo "$name: $(executions "$log") executions, FOUND (exit status $status):"
        grep -m 3 -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|[a-z_]+_fuzzer: )' "$log" | sed 's/^/    /' || true
        for finding in $findings; do
            echo "    $finding (replay: $fuzzer $finding)"
        done
    fi
done
exit "$found"
