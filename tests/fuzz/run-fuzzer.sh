#!/usr/bin/env bash
# Runs a libFuzzer target for a bounded time on a scratch copy of its seed
# corpus, so that what it finds never grows the committed corpus.
#   run-fuzzer.sh FUZZER SEED_DIR WORK_DIR SECONDS [libFuzzer option...]
# WORK_DIR is emptied first; the grown corpus goes to WORK_DIR/corpus and any
# finding (crash-*, leak-*, timeout-*, oom-*) to WORK_DIR/findings/. The exit
# status is libFuzzer's: non-zero on any crash, sanitizer report, leak,
# time-out or memory blow-up.
set -euo pipefail

if [ $# -lt 4 ]; then
    echo "usage: $0 FUZZER SEED_DIR WORK_DIR SECONDS [libFuzzer option...]" >&2
    exit 2
fi
fuzzer=$1 seeds=$2 work=$3 seconds=$4
shift 4

rm -rf "$work"
mkdir -p "$work/corpus" "$work/findings"
cp -R "$seeds/." "$work/corpus/"

# Leaks count as findings; every sanitizer report ends the run.
export ASAN_OPTIONS="detect_leaks=1:symbolize=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

# One input running for 10 s is a hang; 2 GB is more than any input needs.
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -detect_leaks=1 \
    -print_final_stats=1 -artifact_prefix="$work/findings/" "$@" "$work/corpus"
