#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages the build, the tests and the
# tool need, when any is missing. Runs as root, or through sudo.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ pkg-config
    qt6-base-dev libgl1-mesa-dev libjpeg62-turbo-dev libpng-dev libfontconfig-dev
    libpcsclite-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    # the window's font, in place of one Linux does not have
    fonts-liberation
    # tests and the run command: a virtual display, a driver for it and
    # screenshots of it, a PC/SC service with a virtual reader
    xvfb xauth xdotool x11-utils x11-apps netpbm libx11-dev xclip pcscd vsmartcard-vpcd
    # xrdb, to set the desktop's resolution for the scaled window's test
    x11-xserver-utils
    # the Windows builds: cross compilers with std::thread, GoogleTest's
    # sources, apt-get source for libjpeg-turbo, Wine with its fonts, and the
    # French locale the tests run in
    g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64
    googletest dpkg-dev wine wine64 fonts-wine locales
    # the fuzzers: clang with libFuzzer and the sanitizers' run times
    clang-14 libclang-rt-14-dev
)

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive

# libjpeg-turbo for Windows is built from Debian's source package: apt needs a
# deb-src entry, copied from this machine's own deb entries.
if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/ \
        --include='*.list' --include='*.sources' --include=sources.list; then
    echo "Adding deb-src entries beside this machine's deb entries"
    {
        for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            if [ -f "$file" ]; then sed -n 's/^deb\([[:space:]]\)/deb-src\1/p' "$file"; fi
        done
    } | "${sudo[@]}" tee /etc/apt/sources.list.d/quorvaine-deb-src.list >/dev/null
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        [ "$file" = /etc/apt/sources.list.d/quorvaine-deb-src.sources ] && continue
        # deb822 stanzas are separated by blank lines; keep those of type deb.
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[ \t]*deb[ \t]*(\n|$)/ { sub(/Types:[ \t]*deb/, "Types: deb-src"); print }' "$file"
    done | "${sudo[@]}" tee /etc/apt/sources.list.d/quorvaine-deb-src.sources >/dev/null
    [ -s /etc/apt/sources.list.d/quorvaine-deb-src.list ] || "${sudo[@]}" rm -f /etc/apt/sources.list.d/quorvaine-deb-src.list
    [ -s /etc/apt/sources.list.d/quorvaine-deb-src.sources ] || "${sudo[@]}" rm -f /etc/apt/sources.list.d/quorvaine-deb-src.sources
    "${sudo[@]}" apt-get update -qq
fi

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Windows tests run in French, as the tool's users do.
if ! locale -a 2>/dev/null | grep -qix 'fr_FR.utf-\?8'; then
    "${sudo[@]}" localedef -i fr_FR -f UTF-8 fr_FR.UTF-8
fi

# Runs a tiny 32-bit Linux program: some kernels refuse them, and there no
# 32-bit Windows program can run under Wine either.
can_run_32bit() {
    local dir
    dir=$(mktemp -d)
    printf '.globl _start\n_start:\n mov $1, %%eax\n xor %%ebx, %%ebx\n int $0x80\n' >"$dir/exit.s"
    as --32 -o "$dir/exit.o" "$dir/exit.s" 2>/dev/null &&
        ld -m elf_i386 -o "$dir/exit" "$dir/exit.o" 2>/dev/null &&
        "$dir/exit" 2>/dev/null
    local status=$?
    rm -rf "$dir"
    return $status
}
# Where 32-bit code runs, the 32-bit Wine loader runs the 32-bit tests.
if can_run_32bit && ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
    echo "Installing: wine32:i386"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        "${sudo[@]}" dpkg --add-architecture i386
    fi
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends wine32:i386
fi
