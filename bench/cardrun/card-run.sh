#!/usr/bin/env bash
# quorvaine-cli watch and program against the simulated reader and its slot:
#   1. the processor time spent while waiting for a card, as a share of one
#      core, at the default interval (goal: at most 1 %);
#   2. the delay from a card put in to its line on watch's output, against
#      the interval plus one read (goal: at most 1);
#   3. one card's cycle (program: write, read back, journal line on the
#      disk) against a bare `write` of the same code, each a whole run of
#      the program on a card already in (goal: at most 1.2).
#   bench/cardrun/card-run.sh [CLI]      (default build/bin/quorvaine-cli)
set -euo pipefail

cli=$(realpath "${1:-build/bin/quorvaine-cli}")
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
printf '31323334\n' > card
: > slot
export SIMREADER_SLOT=$work/slot
unset SIMREADER_STATE_FILE SIMREADER_FAULTS SIMREADER_OPEN_RESULT
export XDG_CONFIG_HOME=$work

now() { date +%s%N; }

# Nanoseconds on a processor, all of the process's threads.
cpu_ns() { # PID
    local total=0 ns
    for task in /proc/"$1"/task/*/schedstat; do
        read -r ns _ < "$task"
        total=$((total + ns))
    done
    echo "$total"
}

# 1. Waiting: watch with an empty slot, at the default interval.
seconds=10
"$cli" watch --count 1 > /dev/null &
pid=$!
sleep 1 # past the start-up
start_cpu=$(cpu_ns "$pid")
start=$(now)
sleep "$seconds"
used=$(($(cpu_ns "$pid") - start_cpu))
elapsed=$(($(now) - start))
echo card > slot
wait "$pid"
: > slot
awk -v used="$used" -v elapsed="$elapsed" 'BEGIN {
    printf "waiting for a card (interval 200 ms): %.3f %% of one core (goal <= 1 %%): ratio to goal %.3f\n",
        100 * used / elapsed, 100 * used / elapsed }'

# One read, as the program does it between two polls: a whole `read` run.
reads=20
start=$(now)
for ((i = 0; i < reads; i++)); do SIMREADER_SLOT= SIMREADER_STATE_FILE=$work/card "$cli" read > /dev/null; done
read_ns=$((($(now) - start) / reads))

# 2. The delay from a card put in to its line.
cards=10
total=0
coproc WATCH { "$cli" watch --count "$cards"; }
watch_pid=$WATCH_PID
sleep 0.5
for ((i = 0; i < cards; i++)); do
    sleep 0.$((RANDOM % 9 + 1))
    put=$(now)
    echo card > slot
    read -r _ <&"${WATCH[0]}"
    total=$((total + $(now) - put))
    : > slot
    sleep 0.5 # seen out
done
wait "$watch_pid" 2>/dev/null || true
awk -v total="$total" -v cards="$cards" -v read="$read_ns" 'BEGIN {
    delay = total / cards; bound = 200e6 + read
    printf "card in to its line: %.1f ms on average, interval + one read %.1f ms: ratio %.3f (goal <= 1)\n",
        delay / 1e6, bound / 1e6, delay / bound }'

# 3. One card's cycle against a bare write, runs interleaved.
runs=40
echo card > slot
cycle=0 bare=0
for ((i = 0; i < runs; i++)); do
    code=$(printf 'B%03d' "$i")
    start=$(now)
    "$cli" program --journal "run-$i.csv" --first "$code" --count 1 > /dev/null
    cycle=$((cycle + $(now) - start))
    start=$(now)
    "$cli" write "$code" > /dev/null
    bare=$((bare + $(now) - start))
done
awk -v cycle="$cycle" -v bare="$bare" -v runs="$runs" 'BEGIN {
    printf "one card programmed %.2f ms, a bare write %.2f ms: ratio %.3f (goal <= 1.2)\n",
        cycle / runs / 1e6, bare / runs / 1e6, cycle / bare }'
