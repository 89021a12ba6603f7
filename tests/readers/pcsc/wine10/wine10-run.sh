#!/usr/bin/env bash
# Runs a Windows test program under Wine 10 against a real PC/SC stack: the
# Debian 13 root folder's pcscd and virtual reader, run by the test bed's
# server (BedServer.cpp), all inside that root folder.
#
#   wine10-run.sh ARCH BUILD_DIR BED_SERVER PROGRAM [ARGS...]
#
# ARCH is x64 or x86; BUILD_DIR holds the program and the server, and is the
# one folder of this machine the root folder sees. Nothing of the run is seen
# outside it: a mount namespace of its own (the root folder's /proc, /dev,
# /tmp and /run, and the build folder, mounted there only), a process
# namespace whose end ends every process left (Wine's server and services,
# pcscd, the cards, the display), a network of its own (the display's
# abstract socket), and the bed's own network and private /run for pcscd.
# The Wine prefix is made afresh in the run's /tmp.
#
# Exits 77 (ctest: skipped) with the reason when the root folder is not
# there or not current, or has no 32-bit Wine for an x86 program.
set -uo pipefail

skip_code=77
here=$(cd "$(dirname "$0")" && pwd)
root=${QUORVAINE_WINE10_ROOT:-/var/cache/quorvaine/wine10-root}

if [ "${1:-}" = --inside ]; then
    shift
    arch=$1 build=$2 server=$3 program=$4
    shift 4
    set -e
    mount --make-rprivate /
    # A mount point of its own: the test bed's pcscd makes the mounts below
    # "/" private, which a plain folder as "/" refuses.
    mount --bind "$root" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
    mount -t tmpfs -o mode=0755 tmpfs "$root/run"
    mkdir -p "$root$build"
    mount --bind "$build" "$root$build"
    # A display of the run's own for the tool's window, its socket in the
    # root folder's /tmp and its lock in a /tmp of this run.
    mount -t tmpfs -o mode=1777 tmpfs /tmp
    mkdir -m 1777 "$root/tmp/.X11-unix" /tmp/.X11-unix
    mount --bind "$root/tmp/.X11-unix" /tmp/.X11-unix
    Xvfb :7 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    for _ in $(seq 100); do
        [ -S /tmp/.X11-unix/X7 ] && break
        sleep 0.1
    done
    set +e
    loader=/usr/lib/wine/wine64
    [ "$arch" = x86 ] && loader=/usr/lib/wine/wine
    # In the bed's network, as its server's child: Wine's server makes the
    # program's sockets, and must reach the bed's port.
    # shellcheck disable=SC2016
    exec chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin HOME=/tmp/home \
        LANG=C.UTF-8 DISPLAY=:7 XDG_RUNTIME_DIR=/tmp/runtime WINEPREFIX=/tmp/prefix WINEDEBUG="${WINEDEBUG:--all}" \
        "$server" /bin/sh -c '
            loader=$1 program=$2
            shift 2
            mkdir -p "$HOME" && mkdir -m 0700 "$XDG_RUNTIME_DIR"
            started=$(date +%s)
            # Without the .NET and HTML engines the prefix is made in seconds.
            if ! WINEDLLOVERRIDES="mscoree,mshtml=" /usr/lib/wine/wine64 wineboot -i \
                    >/tmp/prefix.log 2>&1 </dev/null ||
                ! /usr/lib/wine/wineserver -w; then
                cat /tmp/prefix.log
                echo "wine10-run: the prefix could not be made"
                exit 1
            fi
            echo "wine10-run: prefix made in $(($(date +%s) - started)) s"
            cd "$(dirname "$program")"
            # Wine'"'"'s helper processes keep the output of the program that
            # started them: to a file, not a pipe.
            WINEDLLOVERRIDES=winscard=b "$loader" "$program" "$@" >/tmp/program.out 2>&1 </dev/null
            status=$?
            cat /tmp/program.out
            /usr/lib/wine/wineserver -k
            exit $status' wine10-run "$loader" "$program" "$@"
fi

arch=$1 build=$2 server=$3 program=$4
shift 4

reason=$("$here/../../../../scripts/wine10-root.sh" --check)
if [ -n "$reason" ]; then
    echo "skipped: $reason"
    exit $skip_code
fi
if [ "$arch" = x86 ] && [ ! -e "$root/usr/lib/wine/wine" ]; then
    echo "skipped: the Debian 13 root folder has no 32-bit Wine: this machine could not run 32-bit programs when it was made"
    exit $skip_code
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "wine10-run: the Windows PC/SC tests enter the Debian 13 root folder and namespaces of their own: run them as root"
    exit 1
fi
for file in "$server" "$program"; do
    if [ ! -e "$file" ]; then
        echo "wine10-run: $file is missing: build the tests again"
        exit 1
    fi
done
# A GoogleTest program passes only where it ran to its end: it writes its
# result file into the build folder, which the root folder sees at the same
# place (tests/support/gtest-result.sh).
# shellcheck source=../../../support/gtest-result.sh
. "$here/../../../support/gtest-result.sh"
results=$(mktemp -d "$build/wine10-result.XXXXXX") || exit 1
unshare --mount --pid --net --fork --kill-child -- \
    bash "$here/wine10-run.sh" --inside "$arch" "$build" "$server" "$program" "$@" \
    "--gtest_output=xml:Z:$results/result.xml"
status=$?
gtest_verdict "$results/result.xml" $status "$(basename "$program")"
status=$?
rm -rf "$results"
exit $status
