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

# The Windows builds, cross-built and tested under Wine. The 32-bit tests need
# this machine to run 32-bit programs (an emulator where the kernel refuses
# them); they report skipped, with the reason, where it cannot.
if [ "$preset" = default ]; then
    scripts/setup-i386-emulation.sh
    # Their PC/SC tests run under Wine 10, from a Debian 13 root folder made
    # once per machine (skipped, with the reason, where it cannot be made).
    scripts/wine10-root.sh
    for windows in windows-x64 windows-x86; do
        cmake --preset "$windows"
        cmake --build --preset "$windows"
        ctest --preset "$windows"
    done
fi
