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
# 32-bit Windows program can run under Wine either, unless an emulator runs it.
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

# Where the kernel refuses 32-bit code, QEMU's user-mode emulator runs it,
# registered with the kernel as the interpreter of i386 ELF programs: Wine's
# 32-bit loader runs through it, and with it the 32-bit Windows tests. Debian
# 12's own QEMU (7.2) takes about a minute of emulator time to start each
# 32-bit Wine process; 8 and later take well under two seconds, so an older one
# is replaced from the release's backports suite.
binfmt=/proc/sys/fs/binfmt_misc
emulator=/usr/bin/qemu-i386-static
emulator_minimum=1:8
# i386 ELF executables and shared objects (type 2 or 3, machine 3). The fix
# binary flag (F) makes the kernel open the emulator now, so that it runs in
# any mount namespace and chroot, where the path may not exist.
i386_registration=':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$emulator"':F'

emulator_is_recent() {
    local version
    version=$(dpkg-query -W -f='${Status} ${Version}' qemu-user-static 2>/dev/null) || return 1
    case "$version" in "install ok installed "*) ;; *) return 1 ;; esac
    dpkg --compare-versions "${version##* }" ge "$emulator_minimum" && [ -x "$emulator" ]
}

# The entry the kernel holds for i386 programs is ours and usable: enabled,
# naming the emulator we install, which is still there, with the F flag.
registration_is_sound() {
    local entry=$binfmt/qemu-i386
    [ -f "$entry" ] || return 1
    grep -qx enabled "$entry" &&
        grep -qx "interpreter $emulator" "$entry" &&
        grep -q '^flags:.*F' "$entry" &&
        [ -x "$emulator" ]
}

# A deb entry for the backports suite of this release, derived from the
# machine's own Debian entry, as the deb-src entry above is.
add_backports_suite() {
    local suite=$1 file
    {
        for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [ -f "$file" ] || continue
            awk -v codename="$VERSION_CODENAME" -v suite="$suite" \
                '$1 == "deb" && $0 ~ /debian/ && $3 == codename { $3 = suite; print; exit }' "$file"
        done
    } | head -n 1 | "${sudo[@]}" tee /etc/apt/sources.list.d/quorvaine-backports.list >/dev/null
    if [ -s /etc/apt/sources.list.d/quorvaine-backports.list ]; then
        return
    fi
    "${sudo[@]}" rm -f /etc/apt/sources.list.d/quorvaine-backports.list
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        case "$file" in */quorvaine-*) continue ;; esac
        # The deb stanza that carries the release itself (not its security
        # suite), with only its suites changed.
        awk -v codename="$VERSION_CODENAME" -v suite="$suite" 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[ \t]*deb[ \t]*(\n|$)/ && $0 ~ ("\nSuites:[^\n]*[ \t]" codename "([ \t]|\n|$)") {
                 sub(/\nSuites:[^\n]*/, "\nSuites: " suite); print; exit }' "$file"
    done | head -c 4096 | "${sudo[@]}" tee /etc/apt/sources.list.d/quorvaine-backports.sources >/dev/null
    [ -s /etc/apt/sources.list.d/quorvaine-backports.sources ] || {
        "${sudo[@]}" rm -f /etc/apt/sources.list.d/quorvaine-backports.sources
        echo "install-deps.sh: no Debian entry for $VERSION_CODENAME in this machine's apt sources" >&2
        return 1
    }
}

setup_i386_emulation() {
    if [ "${QUORVAINE_NO_I386_EMULATION:-}" = 1 ]; then
        return
    fi
    local reregister=
    if [ -e "$binfmt/qemu-i386" ] && ! registration_is_sound; then
        reregister=1
    elif registration_is_sound && emulator_is_recent; then
        return
    elif can_run_32bit; then
        return # the kernel runs 32-bit code itself
    fi
    local why="this kernel refuses 32-bit programs"
    [ -n "$reregister" ] && why="the registered i386 emulator is gone or not ours"

    if ! emulator_is_recent; then
        # shellcheck disable=SC1091
        . /etc/os-release
        local suite=$VERSION_CODENAME-backports candidate
        candidate=$(apt-cache policy qemu-user-static 2>/dev/null | sed -n 's/^ *Candidate: //p')
        if [ -n "$candidate" ] && [ "$candidate" != "(none)" ] &&
            dpkg --compare-versions "$candidate" ge "$emulator_minimum"; then
            "${sudo[@]}" apt-get install -y -qq --no-install-recommends qemu-user-static
        else
            if ! grep -rqs -- "$suite" /etc/apt/sources.list /etc/apt/sources.list.d/; then
                add_backports_suite "$suite"
            fi
            "${sudo[@]}" apt-get update -qq
            "${sudo[@]}" apt-get install -y -qq --no-install-recommends -t "$suite" qemu-user-static
        fi
        emulator_is_recent || {
            echo "install-deps.sh: no QEMU $emulator_minimum or later to be had; the 32-bit tests will be skipped" >&2
            return 0
        }
        # An entry made with F holds the emulator file it opened then: after
        # an upgrade it still runs the old one.
        reregister=1
    fi

    if [ ! -f "$binfmt/register" ]; then
        "${sudo[@]}" mount -t binfmt_misc binfmt_misc "$binfmt"
    fi
    if [ -e "$binfmt/qemu-i386" ] && { [ -n "$reregister" ] || ! registration_is_sound; }; then
        echo -1 | "${sudo[@]}" tee "$binfmt/qemu-i386" >/dev/null
    fi
    if [ ! -e "$binfmt/qemu-i386" ]; then
        printf '%s' "$i386_registration" | "${sudo[@]}" tee "$binfmt/register" >/dev/null
    fi
    echo "Registered $emulator ($(dpkg-query -W -f='${Version}' qemu-user-static)) with the kernel as the interpreter of 32-bit programs: $why, and the 32-bit Windows tests run Wine's 32-bit loader through it (QUORVAINE_NO_I386_EMULATION=1 skips this)"
}
setup_i386_emulation

# Where 32-bit code runs, the 32-bit Wine loader runs the 32-bit tests.
if can_run_32bit && ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
    echo "Installing: wine32:i386"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        "${sudo[@]}" dpkg --add-architecture i386
    fi
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends wine32:i386
fi
