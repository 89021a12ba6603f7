#!/usr/bin/env bash
# The end of the session while the window is stuck in a reader entry that
# never returns ("Ecrire" writing through a library that hangs): the signal
# must still end the tool, with status 0, within a few seconds, the reader
# left as it is.
#   end_in_a_stuck_entry.sh TOOL FAKE-READER-FOLDER TERM|HUP|INT
set -euo pipefail
tool=$1 fake_folder=$2 signal=$3
source "$(dirname "$0")/common.sh"

calls=$work/calls
start_display
start_tool LD_LIBRARY_PATH="$fake_folder" FAKE_READER_FAULT=Write:hang FAKE_READER_LOG="$calls" \
    "$tool"
window=$(wait_window "$MAIN_WINDOW")
type_into "$window" 5678
click "$window" "$ECRIRE_X" "$ECRIRE_Y"

# The write has begun (the second exchange, after the start's read) and
# does not end.
deadline=$((SECONDS + 10))
until [ "$(grep -c '^AC_ExchangeAPDU$' "$calls" 2>/dev/null)" = 2 ]; do
    ((SECONDS < deadline)) || fail "no write reached the reader within 10 s: $(tr '\n' ' ' <"$calls")"
    sleep 0.05
done
sleep 0.5
running "$tool_pid" || fail "the tool ended before the signal"

kill -s "$signal" "$tool_pid"
started=$SECONDS
expect_exit_zero "$signal while stuck in the write"
after=$((SECONDS - started))
[ "$(tr '\n' ' ' <"$calls")" = "AC_Open AC_StartSession AC_ExchangeAPDU AC_ExchangeAPDU " ] ||
    fail "the reader was called after the write: $(tr '\n' ' ' <"$calls")"
echo "PASS: $signal ended the tool stuck in the write with status 0 (within ${after} s)"
