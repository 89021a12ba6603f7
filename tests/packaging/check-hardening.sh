#!/usr/bin/env bash
# Checks that each ELF program or library was built with Debian's hardening
# flags, as lintian's hardening tags and hardening-check read them: full
# RELRO (a GNU_RELRO segment and BIND_NOW), a position-independent
# executable, the stack protector (__stack_chk_fail imported) and fortified C
# library calls (at least one __*_chk imported). Prints what it found.
#   check-hardening.sh FILE...
set -uo pipefail
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

check() { # FILE
    local file=$1 dynamic segments imports checked before=$failures
    if ! segments=$(LC_ALL=C readelf -lW "$file" 2>&1) || ! dynamic=$(LC_ALL=C readelf -dW "$file" 2>&1) ||
        ! imports=$(LC_ALL=C readelf --dyn-syms -W "$file" 2>&1); then
        fail "$file: not an ELF file readelf reads: $segments"
        return
    fi
    imports=$(awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }' <<<"$imports" | sort -u)
    grep -q '^ *GNU_RELRO ' <<<"$segments" || fail "$file: no GNU_RELRO segment (link with -z relro)"
    grep -qE '\(FLAGS\) .*BIND_NOW|\(FLAGS_1\) .*Flags:.* NOW' <<<"$dynamic" ||
        fail "$file: not BIND_NOW, so RELRO is partial (link with -z now)"
    # A program has an interpreter; a library has none.
    if grep -q '^ *INTERP ' <<<"$segments"; then
        grep -qE '\(FLAGS_1\) .*Flags:.* PIE' <<<"$dynamic" || fail "$file: a program that is not position independent"
    fi
    grep -qx __stack_chk_fail <<<"$imports" || fail "$file: no stack protector (__stack_chk_fail not imported)"
    checked=$(grep -E '^__[a-z0-9_]+_chk$' <<<"$imports" | grep -vx __stack_chk_fail | tr '\n' ' ')
    [ -n "$checked" ] || fail "$file: no fortified call (no __*_chk imported: _FORTIFY_SOURCE)"
    [ $failures -eq "$before" ] && echo "$file: RELRO, BIND_NOW, stack protector, fortified: ${checked% }"
}

[ $# -gt 0 ] || { echo "usage: check-hardening.sh FILE..."; exit 2; }
for file in "$@"; do
    if [ -f "$file" ]; then check "$file"; else fail "$file: no such file"; fi
done
if [ $failures -gt 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "PASS: ${#} files hardened"
