#!/usr/bin/env bash
# Runs a checker and passes only when it succeeds and says nothing but, if
# given, its line for success: a warning counts as a failure
# (desktop-file-validate, for one, warns with status 0). The checker speaks
# the C locale's English whatever the caller's locale, so that LINE is the
# one it prints.
#   quiet.sh [--ok-line LINE] COMMAND [ARGS...]
set -uo pipefail
ok_line=
if [ "${1:-}" = --ok-line ]; then
    ok_line=$2
    shift 2
fi
command -v "$1" >/dev/null || { echo "FAIL: $1 is missing (scripts/install-deps.sh installs it)"; exit 1; }
output=$(LC_ALL=C.UTF-8 LANGUAGE= "$@" 2>&1)
status=$?
said=$(grep -vxF -- "${ok_line:-\$never\$}" <<<"$output")
if [ $status -ne 0 ] || [ -n "$said" ]; then
    printf '%s\n' "$output"
    echo "FAIL: $* (status $status)"
    exit 1
fi
echo "PASS: $*"
