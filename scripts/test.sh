#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
#   scripts/test.sh              the ordinary build, in build/, then the Windows
#                                builds in build-windows-x64/ and build-windows-x86/
#   scripts/test.sh --sanitize   with AddressSanitizer and UBSan, in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")/.."

preset=default
[ "${1:-}" = "--sanitize" ] && preset=sanitize

scripts/install-deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset"

# The Windows builds, cross-built and tested under Wine (32-bit tests report
# skipped where this machine cannot run 32-bit programs).
if [ "$preset" = default ]; then
    # Their PC/SC tests run under Wine 10, from a Debian 13 root folder made
    # once per machine (skipped, with the reason, where it cannot be made).
    scripts/wine10-root.sh
    for windows in windows-x64 windows-x86; do
        cmake --preset "$windows"
        cmake --build --preset "$windows"
        ctest --preset "$windows"
    done
fi
