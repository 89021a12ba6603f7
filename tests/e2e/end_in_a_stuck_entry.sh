#!/usr/bin/env bash
# The end of the session while the tool is stuck in a reader entry that
# never returns: in the read at start (the window not yet up, the loop not
# yet running), or in the write of "Ecrire". The signal must still end the
# tool, with status 0, within a few seconds, the reader left as it is.
#   end_in_a_stuck_entry.sh TOOL FAKE-READER-FOLDER TERM|HUP|INT start|Ecrire
set -euo pipefail
tool=$1 fake_folder=$2 signal=$3 where=$4
source "$(dirname "$0")/common.sh"

case $where in
start) fault=Read:hang stuck="AC_Open AC_StartSession AC_ExchangeAPDU " ;;
Ecrire) fault=Write:hang stuck="AC_Open AC_StartSession AC_ExchangeAPDU AC_ExchangeAPDU " ;;
*) fail "unknown place $where" ;;
esac
calls=$work/calls
called() { tr '\n' ' ' <"$calls" 2>/dev/null || true; }

start_display
start_tool LD_LIBRARY_PATH="$fake_folder" FAKE_READER_FAULT="$fault" FAKE_READER_LOG="$calls" "$tool"
if [ "$where" = Ecrire ]; then
    window=$(wait_window "$MAIN_WINDOW")
    type_into "$window" 5678
    click "$window" "$ECRIRE_X" "$ECRIRE_Y"
fi

# The entry has been called and does not return.
deadline=$((SECONDS + 10))
until [ "$(called)" = "$stuck" ]; do
    ((SECONDS < deadline)) || fail "the reader's calls are '$(called)', not '$stuck', after 10 s"
    sleep 0.05
done
sleep 0.5
running "$tool_pid" || fail "the tool ended before the signal"

kill -s "$signal" "$tool_pid"
started=$SECONDS
expect_exit_zero "$signal while stuck at $where"
after=$((SECONDS - started))
[ "$(called)" = "$stuck" ] || fail "the reader was called after the stuck entry: $(called)"
echo "PASS: $signal ended the tool stuck at $where with status 0 (within ${after} s)"
