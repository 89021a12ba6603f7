# shellcheck shell=bash
# Sourced by the set-up's tests: a fake machine, made fresh for each case, a
# folder standing for / (apt's sources, os-release, binfmt_misc, QEMU) with
# stubs for apt-get, apt-cache, dpkg, dpkg-query, mount, sudo, locale,
# localedef, cmake and the 32-bit probe, and tee acting as the kernel under
# the fake binfmt_misc (stubs/). The stubs log what they are asked to do and
# refuse any file outside the fake root: nothing of this machine is read or
# changed. The test's first argument is the source folder.

source_dir=$(realpath "$1")
stubs=$source_dir/tests/scripts/stubs
work=$(mktemp -d "${TMPDIR:-/tmp}/setup-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
REAL_TEE=$(command -v tee)
export REAL_TEE
failures=0 machines=0 case_name=

fail() {
    echo "FAIL: $case_name: $*"
    failures=$((failures + 1))
}

# A fresh fake machine: Debian 12 with its deb822 sources, binfmt_misc
# mounted and empty, every package installed but QEMU and wine32:i386.
new_machine() {
    root=$work/$((++machines))
    state=$root.state
    mkdir -p "$root/etc/apt/sources.list.d" "$root/proc/sys/fs/binfmt_misc" "$root/usr/bin" "$state"
    printf 'ID=debian\nVERSION_CODENAME=bookworm\n' >"$root/etc/os-release"
    cat >"$root/etc/apt/sources.list.d/debian.sources" <<'EOF'
Types: deb deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main

Types: deb deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
EOF
    echo enabled >"$root/proc/sys/fs/binfmt_misc/status"
    : >"$root/proc/sys/fs/binfmt_misc/register"
    : >"$state/log"
    echo 'wine32:i386 8.0~repack-4' >"$state/installed"
    # What apt installs with a package: one dependency already there.
    printf '%s\n' 'xvfb libxfont2 xserver-common' 'wine32:i386 libwine:i386 libgcc-s1:i386' >"$state/depends"
    echo 'xserver-common 1' >>"$state/installed"
    echo 'libgcc-s1:i386' >"$state/essential"
    echo 1:7.2+dfsg-7+deb12u7 >"$state/candidate"
    echo i386 >"$state/foreign"
    no_emulation=
}

# An entry of the fake kernel: NAME:STATE:INTERPRETER, the interpreter being
# ours (qemu-i386-static), another that is there (qemu-i386) or one that is
# gone. "arm" makes an enabled entry for another architecture.
add_entry() {
    local name state interpreter magic=7f454c4601010100000000000000000002000300
    IFS=: read -r name state interpreter <<<"$1"
    case $interpreter in
    ours) interpreter=$root/usr/local/libexec/quorvaine/qemu-i386-static ;;
    other)
        interpreter=$root/usr/bin/qemu-i386
        printf '#!/bin/sh\n' >"$interpreter"
        chmod +x "$interpreter"
        ;;
    gone) interpreter=$root/usr/bin/qemu-i386-gone ;;
    arm) interpreter=$root/usr/bin/qemu-arm magic=7f454c4601010100000000000000000002002800 ;;
    esac
    printf '%s\ninterpreter %s\nflags: F\noffset 0\nmagic %s\nmask fffffffffffefe00fffffffffffffffffeffffff\n' \
        "$state" "$interpreter" "$magic" >"$root/proc/sys/fs/binfmt_misc/$name"
}

# Sets up the fake machine from words: kernel-runs, unmounted, qemu=VERSION
# (our emulator, taken from that version), no-wine32 (nor the i386 architecture), candidate=VERSION (the release's QEMU), entry=NAME:STATE:INTERPRETER,
# no-emulation (QUORVAINE_NO_I386_EMULATION=1), absent=PACKAGE (not
# installed), no-french (no French locale), and apt sources: no-deb-src,
# commented-backports, backports, disabled-backports,
# list-only (a one-line sources.list with options, no deb822), no-debian.
given() {
    local word
    for word in "$@"; do
        case $word in
        kernel-runs) : >"$state/native" ;;
        unmounted) rm "$root/proc/sys/fs/binfmt_misc/"* ;;
        qemu=*)
            mkdir -p "$root/usr/local/libexec/quorvaine"
            printf '#!/bin/sh\n' >"$root/usr/local/libexec/quorvaine/qemu-i386-static"
            chmod +x "$root/usr/local/libexec/quorvaine/qemu-i386-static"
            echo "${word#qemu=}" >"$root/usr/local/libexec/quorvaine/qemu-i386-static.version"
            ;;
        no-wine32) rm "$state/installed" "$state/foreign" && touch "$state/installed" "$state/foreign" ;;
        candidate=*) echo "${word#candidate=}" >"$state/candidate" ;;
        entry=*) add_entry "${word#entry=}" ;;
        commented-backports)
            echo '# deb http://deb.debian.org/debian bookworm-backports main' >"$root/etc/apt/sources.list"
            ;;
        backports)
            sed -i 's/^Suites: bookworm bookworm-updates$/& bookworm-backports/' \
                "$root/etc/apt/sources.list.d/debian.sources"
            ;;
        disabled-backports)
            printf '\nTypes: deb\nURIs: http://deb.debian.org/debian\nSuites: bookworm-backports\nComponents: main\nEnabled: no\n' \
                >>"$root/etc/apt/sources.list.d/debian.sources"
            ;;
        list-only)
            rm "$root/etc/apt/sources.list.d/debian.sources"
            echo 'deb [arch=amd64 signed-by=/usr/share/keyrings/k.gpg] http://deb.debian.org/debian bookworm main' \
                >"$root/etc/apt/sources.list"
            ;;
        no-emulation) no_emulation=1 ;;
        absent=*) echo "${word#absent=}" >>"$state/absent" ;;
        no-french) : >"$state/no-french" ;;
        no-deb-src) sed -i 's/^Types: deb deb-src$/Types: deb/' "$root/etc/apt/sources.list.d/debian.sources" ;;
        no-debian)
            sed -i 's|deb.debian.org/debian$|example.org/other|' "$root/etc/apt/sources.list.d/debian.sources"
            ;;
        *) echo "setup_test.sh: unknown word $word" >&2; exit 2 ;;
        esac
    done
}

# Runs COMMAND on the fake machine; its output in $work/out, its status in
# $status, the stubs' log in $state/log.
on_machine() { # [NAME=VALUE...] COMMAND [ARGS...]
    status=0
    env PATH="$stubs:$PATH" QUORVAINE_SYSTEM_ROOT="$root" STUB_STATE="$state" \
        QUORVAINE_I386_PROBE="$stubs/probe" QUORVAINE_NO_I386_EMULATION="$no_emulation" "$@" >"$work/out" 2>&1 ||
        status=$?
}

# The log's lines and the output's lines, with the fake root shown as ROOT.
logged() { paste -sd '|' "$state/log"; }
printed() { sed "s|$root|ROOT|g" "$work/out"; }

expect_log() { # LINES joined by |
    [ "$(logged)" = "$1" ] || fail "logged:"$'\n'"  $(logged)"$'\n'"expected:"$'\n'"  $1"
}

# Each fragment (joined by |) in what was printed, or, for "-", nothing.
expect_printed() { # FRAGMENTS
    local fragment
    if [ "$1" = - ]; then
        [ ! -s "$work/out" ] || fail "printed, where nothing was expected:"$'\n'"$(printed)"
        return
    fi
    IFS='|' read -ra fragments <<<"$1"
    for fragment in "${fragments[@]}"; do
        printed | grep -qF -- "$fragment" ||
            fail "did not print \"$fragment\"; printed:"$'\n'"$(printed)"
    done
}

# What the 32-bit Windows tests say now: their runner's verdict before it
# starts Wine (it skips with 77 and the reason, which must hold FRAGMENT).
# Were it not to skip, it would find no prefix and start nothing.
expect_skip() { # FRAGMENT
    on_machine bash "$source_dir/tests/support/wine-run.sh" "$state/wine" x86 test.exe
    if [ "$status" != 77 ] || [ "$(head -c 9 "$work/out")" != "skipped: " ]; then
        fail "the 32-bit tests did not skip (status $status): $(printed)"
    fi
    expect_printed "$1"
}
# The end of a test: its status tells.
finish() {
    [ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
    echo "all cases passed"
}
