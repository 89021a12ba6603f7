#!/usr/bin/env bash
# Makes, or brings up to date, the Debian 13 root folder in which the Windows
# PC/SC tests run: Wine 10 (64-bit, and 32-bit where 32-bit code runs), whose
# winscard.dll reaches a PC/SC service through pcsc-lite, with Debian 13's
# pcscd and virtual reader beside it. Debian 12's Wine 8 has only a stub
# winscard.dll, and its pcscd refuses Wine 10's newer client.
#
#   scripts/wine10-root.sh           make it if it is missing or its package
#                                    list changed; say what was made
#   scripts/wine10-root.sh --check   print why the tests cannot use it, or nothing
#
# It lives outside the clone, once per machine, in
# ${QUORVAINE_WINE10_ROOT:-/var/cache/quorvaine/wine10-root}: it holds root-owned
# system files, only root can enter it (chroot), and it serves every clone.
# Nothing of it touches this machine's apt sources or packages: mmdebstrap
# fetches from the mirror this machine's own Debian entry names.
#
# When it cannot be made (QUORVAINE_NO_WINE10=1, no mirror reachable), it says
# why, keeps the reason beside the folder and exits 0: the tests then report
# skipped with that reason.
set -euo pipefail

root=${QUORVAINE_WINE10_ROOT:-/var/cache/quorvaine/wine10-root}
stamp=$root/.quorvaine-packages
failed=$root.failed
suite=trixie

# What the tests need in it. Changing this list makes the folder again.
packages_amd64=(wine64 libwine pcscd vsmartcard-vpcd libpcsclite1 fonts-wine)
packages_i386=(wine32:i386 libwine:i386 libpcsclite1:i386)

here=$(dirname "$0")
# shellcheck source=lib/setup-common.sh
. "$here/lib/setup-common.sh"
# shellcheck source=lib/i386.sh
. "$here/lib/i386.sh"

architectures=amd64
packages=("${packages_amd64[@]}")
if run_32bit_probe; then
    architectures=amd64,i386
    packages+=("${packages_i386[@]}")
fi
wanted=$(printf '%s\n' "suite $suite" "architectures $architectures" "${packages[@]}" | sha256sum | cut -d' ' -f1)

why_not_usable() {
    if [ "${QUORVAINE_NO_WINE10:-}" = 1 ]; then
        echo "QUORVAINE_NO_WINE10=1: no Debian 13 root folder with Wine 10 is made or used"
    elif [ ! -f "$stamp" ]; then
        local why="no Debian 13 root folder with Wine 10 in $root: scripts/wine10-root.sh makes it"
        [ -s "$failed" ] && why+=" (its last attempt: $(head -c 300 "$failed"))"
        echo "$why"
    elif [ "$(cat "$stamp")" != "$wanted" ]; then
        echo "the Debian 13 root folder in $root is out of date (its package list changed): scripts/wine10-root.sh makes it again"
    fi
}

if [ "${1:-}" = --check ]; then
    why_not_usable
    exit 0
fi

# Everything of ours beside the folder, an interrupted run's too, and their
# folder when it is ours (made here, or the default one, named after us).
parent=$(dirname "$root")
undo="rm -rf $root $root.new $root.old $root.lock $root.log $failed"
if [ ! -d "$parent" ] || [ "$parent" = /var/cache/quorvaine ]; then
    undo+=", then rmdir $parent"
fi

give_up() {
    echo "wine10-root: cannot make the Debian 13 root folder: $1; the Windows PC/SC tests will report skipped" >&2
    local new_file=1
    [ ! -e "$failed" ] || new_file=
    if mkdir -p "$parent" && printf '%s\n' "$1" >"$failed" && [ -n "$new_file" ]; then
        announce_change "$failed says why the Debian 13 root folder could not be made" "$undo"
    fi
    exit 0
}

if [ "${QUORVAINE_NO_WINE10:-}" = 1 ]; then
    echo "wine10-root: QUORVAINE_NO_WINE10=1: no Debian 13 root folder made; the Windows PC/SC tests will report skipped"
    exit 0
fi
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
    exit 0
fi
[ "$(id -u)" -eq 0 ] || give_up "it is made as root (run the tests as root, as the PC/SC tests need)"
command -v mmdebstrap >/dev/null || give_up "mmdebstrap is not installed (scripts/install-deps.sh installs it)"

# The mirror of this machine's own Debian entry (deb822 or one-line form).
mirror=$(grep -rhsE '^(URIs:|deb )' /etc/apt/sources.list /etc/apt/sources.list.d/ \
        --include='*.list' --include='*.sources' --include=sources.list |
    grep -oE 'https?://[^ ]+/debian/?( |$)' | head -n1 | tr -d ' ' || true)
mirror=${mirror:-http://deb.debian.org/debian}

mkdir -p "$parent"
exec 9>"$root.lock"
flock 9
# Made by another run meanwhile.
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
    exit 0
fi

# Made beside the old one and put in its place whole: a half-made folder is
# never used.
new=$root.new
rm -rf "$new"
log=$root.log
started=$(date +%s)
echo "wine10-root: making a Debian 13 root folder with Wine 10 ($architectures) from $mirror in $root"
if ! mmdebstrap --variant=apt --architectures="$architectures" --include="$(
    IFS=,
    echo "${packages[*]}"
)" "$suite" "$new" "deb $mirror $suite main" >"$log" 2>&1; then
    rm -rf "$new"
    give_up "mmdebstrap failed (is $mirror reachable?): $(tail -n 3 "$log" | tr '\n' ' ')"
fi
# Where the tests bind the build folders, the prefix and the display.
printf '%s\n' "$wanted" >"$new/.quorvaine-packages"
rm -rf "$root.old"
[ -d "$root" ] && mv "$root" "$root.old"
mv "$new" "$root"
rm -rf "$root.old" "$failed"
size=$(du -sh --one-file-system "$root" | cut -f1)
announce_change "$root holds a Debian 13 root folder with Wine 10, pcscd and a virtual reader for the Windows PC/SC tests, made in $(($(date +%s) - started)) s ($size)" \
    "$undo"
