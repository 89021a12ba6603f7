#!/usr/bin/env bash
# Runs a GoogleTest program for ctest on Linux (the CROSSCOMPILING_EMULATOR
# that quorvaine_test gives it, which gtest_discover_tests puts before each
# case): the program's status, or a failure where it did not run to its end
# (gtest-result.sh).
#   gtest-run.sh PROGRAM [ARGS...]
set -uo pipefail

# shellcheck source=gtest-result.sh
. "$(dirname "$0")/gtest-result.sh"

if gtest_lists_only "$@"; then
    exec "$@"
fi
folder=$(mktemp -d "${TMPDIR:-/tmp}/gtest-run.XXXXXX") || exit 1
trap 'rm -rf "$folder"' EXIT
"$@" "--gtest_output=xml:$folder/result.xml"
status=$?
gtest_verdict "$folder/result.xml" $status "$(basename "$1")"
