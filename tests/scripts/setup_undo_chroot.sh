#!/usr/bin/env bash
# The set-up's announced undos, done as printed, leave a machine as it was:
# a fresh Debian 12 root folder (mmdebstrap, from this machine's mirror),
# scripts/install-deps.sh and scripts/setup-i386-emulation.sh run in it as
# root, then scripts/wine10-root.sh with an mmdebstrap that fails half-way
# (what an interrupted or failed attempt leaves); then each "To undo:" line,
# last change first, each step of it (", then ") run in the folder as a
# shell command, with "y" to apt's questions. The installed packages, dpkg's
# architectures and every path (but caches, logs and apt's lists) are then
# compared with before. The kernel's binfmt_misc cannot be tried in a
# chroot: the fake machine of setup_test.sh covers it.
#
#   setup_undo_chroot.sh SOURCE-DIR [WORK-DIR]     (as root; about 15 minutes)
#
# Not a ctest test (too long for CI); run it after changing the set-up. The
# Debian packages this machine has in /var/cache/apt/archives are lent to
# the folder (hard links), so that only the others are fetched. Exits 0 when
# nothing differs; the folder is left in WORK-DIR when something does.
set -euo pipefail
source_dir=$(realpath "$1")
work=${2:-$(mktemp -d "${TMPDIR:-/var/tmp}/setup-undo.XXXXXX")}
[ "$(id -u)" -eq 0 ] || { echo "setup_undo_chroot.sh: run it as root" >&2; exit 2; }
root=$work/root
mkdir -p "$work"

say() { echo "setup_undo_chroot: $*"; }
mirror=$(grep -rhsE '^(URIs:|deb )' /etc/apt/sources.list /etc/apt/sources.list.d/ |
    grep -oE 'https?://[^ ]+/debian/?( |$)' | head -n1 | tr -d ' ' || true)
mirror=${mirror:-http://deb.debian.org/debian}

if [ ! -f "$root/etc/os-release" ]; then
    say "making a Debian 12 root folder in $root from $mirror"
    mmdebstrap --variant=apt bookworm "$root" "deb $mirror bookworm main" >"$work/mmdebstrap.log" 2>&1 ||
        { tail -n 20 "$work/mmdebstrap.log"; exit 1; }
fi
# No service is started from the folder (on this machine's network and
# processes); part of the folder before and after alike. And what every
# machine in use has, which a fresh folder lacks: /etc/hosts (netbase makes
# one where there is none) and apt's record of what it installed.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
[ -e "$root/etc/hosts" ] || printf '127.0.0.1\tlocalhost\n' >"$root/etc/hosts"
touch "$root/var/lib/apt/extended_states"
cp -al /var/cache/apt/archives/*.deb "$root/var/cache/apt/archives/" 2>/dev/null || true
rm -rf "$root/src" && cp -r "$source_dir/scripts" "$root/src"
mkdir -p "$root/tmp/fake"
# An mmdebstrap that fails half-way, leaving its half-made folder.
printf '#!/bin/sh\nwhile [ $# -gt 2 ]; do shift; done\nmkdir -p "$1/etc"\necho "E: fetching failed" >&2\nexit 1\n' \
    >"$root/tmp/fake/mmdebstrap"
chmod 755 "$root/tmp/fake/mmdebstrap"

# Runs a command in the folder, with /proc and /dev, in a mount namespace of
# its own: the mounts end with it.
in_root() { # COMMAND
    unshare --mount --propagation private -- sh -c '
        mount -t proc proc "$1/proc" && mount --rbind /dev "$1/dev" &&
        exec chroot "$1" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
            DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 /bin/bash -c "$2"' sh "$root" "$1"
}

snapshot() { # NAME
    in_root "find / -xdev \\( -path /proc -o -path /dev -o -path /sys -o -path /run -o -path /tmp \
        -o -path /src -o -path /var/cache/apt -o -path /var/lib/apt/lists -o -path /var/log \
        -o -path /var/cache/debconf -o -path /var/cache/ldconfig \\) -prune -o -print" |
        LC_ALL=C sort >"$work/$1.paths"
    in_root "dpkg-query -W -f='\${db:Status-Abbrev} \${binary:Package} \${Version}\\n'" |
        LC_ALL=C sort >"$work/$1.packages"
    in_root "dpkg --print-foreign-architectures" >"$work/$1.architectures"
}

snapshot before
say "running the set-up in the folder (log: $work/setup.log)"
status=0
in_root "apt-get update -qq && /src/install-deps.sh && /src/setup-i386-emulation.sh &&
    PATH=/tmp/fake:\$PATH /src/wine10-root.sh" >"$work/setup.log" 2>&1 || status=$?
[ $status -eq 0 ] || { tail -n 30 "$work/setup.log"; say "the set-up failed (status $status)"; exit 1; }
grep '^Changed on this machine: ' "$work/setup.log" | tee "$work/announced"
snapshot during
[ "$(wc -l <"$work/during.packages")" -gt "$(wc -l <"$work/before.packages")" ] ||
    { say "the set-up installed nothing: nothing was tried"; exit 1; }

say "undoing each change as printed (log: $work/undo.log)"
: >"$work/undo.log"
sed -n 's/^Changed on this machine: .*\. To undo: //p' "$work/announced" | tac >"$work/undos"
while IFS= read -r undo; do
    while [ -n "$undo" ]; do
        step=${undo%%, then *}
        [ "$step" = "$undo" ] && undo= || undo=${undo#*, then }
        echo "+ $step" | tee -a "$work/undo.log"
        in_root "yes | $step" >>"$work/undo.log" 2>&1 </dev/null ||
            { tail -n 20 "$work/undo.log"; say "the undo step failed: $step"; exit 1; }
    done
done <"$work/undos"

snapshot after
differs=0
for what in packages architectures paths; do
    if ! diff -u "$work/before.$what" "$work/after.$what" >"$work/$what.diff"; then
        say "the $what differ from before ($(grep -c '^[-+][^-+]' "$work/$what.diff") lines):"
        head -n 40 "$work/$what.diff"
        differs=1
    fi
done
if [ $differs -eq 0 ]; then
    say "the folder is as it was: $(wc -l <"$work/announced") changes undone," \
        "$(($(wc -l <"$work/during.packages") - $(wc -l <"$work/before.packages"))) packages installed and purged"
    rm -rf "$work"
    echo "1 passed, 0 failed"
else
    say "the folder is left in $root"
    echo "0 passed, 1 failed"
    exit 1
fi
