#!/usr/bin/env bash
# Formats each manual page as man does, with every groff warning on, and
# fails on any warning or error (what lintian reports as groff-message).
#   check-manual-pages.sh PAGE...   (a page may be gzipped)
set -uo pipefail
status=0
for page in "$@"; do
    output=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    if [ -n "$output" ]; then
        printf '%s\n' "$output"
        echo "FAIL: $page"
        status=1
    else
        echo "PASS: $page"
    fi
done
exit $status
