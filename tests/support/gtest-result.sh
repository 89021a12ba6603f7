# shellcheck shell=bash
# What the two runners of GoogleTest programs share (gtest-run.sh on Linux,
# wine-run.sh --gtest under Wine): a program that ends in the middle of a
# test, with status 0 or any other, has not passed. GoogleTest writes its
# result file (--gtest_output=xml:FILE) only once every test has run, so the
# runner asks for one and requires it, whole. Sourced, not run.

# True when the arguments only ask the program for its list of tests (what
# gtest_discover_tests runs while building): nothing runs, nothing to check.
gtest_lists_only() {
    local argument
    for argument in "$@"; do
        [ "$argument" = --gtest_list_tests ] && return 0
    done
    return 1
}

# gtest_verdict RESULT_FILE STATUS PROGRAM: the status the run ends with. The
# program's own where its result file is there and whole, or where it is the
# skip status 77 (a program that finds it cannot run here says why and ends
# with it before any test; ctest reports it skipped, never passed); else 1,
# with the reason on one line.
gtest_verdict() {
    local result=$1 status=$2 program=$3
    [ "$status" = 77 ] && return 77
    if [ ! -s "$result" ]; then
        echo "$program ended (status $status) before the end of its tests: no result file"
        return 1
    fi
    if ! grep -q '</testsuites>' "$result"; then
        echo "$program ended (status $status) before the end of its tests: its result file is cut short"
        return 1
    fi
    return "$status"
}
