#!/usr/bin/env bash
# Text the window's font cannot show, pasted into the code box and written:
# an emoji with its variation selector, a CJK character, a zero-width space,
# then ASCII. Each character the operator typed is one byte on the card, a
# '?' where Windows-1252 has none; the tool shows it all, writes, reads back
# and ends with status 0 (under the sanitizers too, where the toolkit's font
# fallback must not end it with a leak report).
#   unusual_text.sh TOOL
set -euo pipefail
tool=$1
source "$(dirname "$0")/common.sh"
command -v xclip >/dev/null || fail "xclip is missing (scripts/install-deps.sh installs it)"

card=$work/card
start_display
start_tool SIMREADER_STATE_FILE="$card" "$tool"
window=$(wait_window "$MAIN_WINDOW")

# 😀 U+FE0F 中 U+200B A: five characters, the first four sent. Pasted as an
# operator would, from the clipboard (xclip owns it until the paste).
printf '\xF0\x9F\x98\x80\xEF\xB8\x8F\xE4\xB8\xAD\xE2\x80\x8BA' | xclip -selection clipboard
press "$window" ctrl+v
click "$window" "$ECRIRE_X" "$ECRIRE_Y"
expect_card "$card" 3F3F3F3F
[ -z "$(visible "$BOX")" ] || fail "an error box came up after writing"

click "$window" "$QUITTER_X" "$QUITTER_Y"
expect_exit_zero "Quitter after unusual text"
echo "PASS: unusual text written as one byte per character, status 0"
