#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages the build, the tests and the
# tool need, when any is missing. Runs as root, or through sudo. What 32-bit
# Windows programs need besides is set up by setup-i386-emulation.sh, for the
# commands that run them only.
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
    # the Windows zips, made and unpacked
    zip unzip
    # the Windows builds: cross compilers with std::thread, GoogleTest's
    # sources, apt-get source for libjpeg-turbo, Wine with its fonts, and the
    # French locale the tests run in
    g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64
    googletest dpkg-dev wine wine64 fonts-wine locales
    mmdebstrap # the Debian 13 root folder of the Wine 10 PC/SC tests (scripts/wine10-root.sh)
    lintian desktop-file-utils appstream man-db wixl msitools faketime # package checks; .msi installers, reproducible
    # the fuzzers: clang with libFuzzer and the sanitizers' run times
    clang-14 libclang-rt-14-dev
)

here=$(dirname "$0")
# shellcheck source=lib/setup-common.sh
. "$here/lib/setup-common.sh"

# libjpeg-turbo for Windows is built from Debian's source package: apt needs a
# deb-src entry, copied from this machine's own deb entries.
if ! apt_entry_configured deb-src; then
    list=$apt_dir/sources.list.d/quorvaine-deb-src.list
    sources=$apt_dir/sources.list.d/quorvaine-deb-src.sources
    {
        for file in "$apt_dir/sources.list" "$apt_dir"/sources.list.d/*.list; do
            if [ -f "$file" ]; then sed -n 's/^deb\([[:space:]]\)/deb-src\1/p' "$file"; fi
        done
    } | "${sudo[@]}" tee "$list" >/dev/null
    for file in "$apt_dir"/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        [ "$file" = "$sources" ] && continue
        # deb822 stanzas are separated by blank lines; keep those of type deb.
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[ \t]*deb[ \t]*(\n|$)/ { sub(/Types:[ \t]*deb/, "Types: deb-src"); print }' "$file"
    done | "${sudo[@]}" tee "$sources" >/dev/null
    for file in "$list" "$sources"; do
        if [ -s "$file" ]; then
            announce_change "apt reads source packages through $file" "rm $file, then apt-get update"
        else
            "${sudo[@]}" rm -f "$file"
        fi
    done
    "${sudo[@]}" apt-get update -qq
fi

missing=()
for package in "${packages[@]}"; do
    package_installed "$package" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    apt_install_announced "${missing[@]}"
fi

ensure_french_locale
