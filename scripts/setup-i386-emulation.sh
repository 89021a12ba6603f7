#!/usr/bin/env bash
# Makes this machine run 32-bit Windows programs under Wine, for the commands
# that run them (scripts/test.sh, scripts/package.sh, scripts/run.sh --windows
# x86); scripts/install-deps.sh has installed the rest first.
#
# Where the kernel refuses 32-bit Linux programs, QEMU's user-mode emulator
# runs them, registered with the kernel's binfmt_misc under an entry of our
# own (quorvaine-i386): Wine's 32-bit loader runs through it. Only the
# emulator's program is taken from the qemu-user-static package, into
# /usr/local/libexec/quorvaine/: the package itself would register entries
# for some thirty other architectures at every boot, and its install
# restarts systemd-binfmt, which drops every entry, someone else's too.
# Debian 12's own QEMU (7.2) takes about a minute of emulator time to start
# each 32-bit Wine process; 8 and later take well under two seconds, so an
# older one is taken from the release's backports suite. An i386 entry someone else made
# is never changed: if it runs 32-bit programs it is used, and if it is
# disabled or broken it is left so and the 32-bit tests are skipped, naming
# it. Then, where 32-bit programs run, Wine's 32-bit loader (wine32:i386) is
# installed. QUORVAINE_NO_I386_EMULATION=1 sets up no emulator.
set -euo pipefail
here=$(dirname "$0")
# shellcheck source=lib/setup-common.sh
. "$here/lib/setup-common.sh"
# shellcheck source=lib/i386.sh
. "$here/lib/i386.sh"

emulator_dir=$system_root/usr/local/libexec/quorvaine
emulator=$emulator_dir/qemu-i386-static
emulator_minimum=1:8
# i386 ELF executables and shared objects (type 2 or 3, machine 3). The fix
# binary flag (F) makes the kernel open the emulator now, so that it runs in
# any mount namespace and chroot, where the path may not exist.
registration=":$i386_entry:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:$emulator:F"

say() { echo "setup-i386-emulation.sh: $*"; }

# The version of qemu-user-static our emulator was taken from.
emulator_version() {
    [ -x "$emulator" ] && [ -s "$emulator.version" ] && cat "$emulator.version"
}

emulator_is_recent() {
    local version
    version=$(emulator_version) && dpkg --compare-versions "$version" ge "$emulator_minimum"
}

# Our entry as we make it: enabled, naming the emulator, which is still
# there, with the F flag.
our_entry_is_sound() {
    i386_entry_enabled "$i386_entry" &&
        [ "$(i386_entry_interpreter "$i386_entry")" = "$emulator" ] &&
        grep -q '^flags:.*F' "$binfmt/$i386_entry" &&
        [ -x "$emulator" ]
}

kernel_write() { # FILE TEXT
    printf '%s' "$2" | "${sudo[@]}" tee "$1" >/dev/null
}

# A deb entry for the backports suite of this release, in a sources file of
# its own, derived from the machine's own Debian entry for the release.
add_backports_suite() { # SUITE
    local suite=$1 file list=$apt_dir/sources.list.d/quorvaine-backports.list
    local sources=$apt_dir/sources.list.d/quorvaine-backports.sources entry
    entry=$(
        for file in "$apt_dir/sources.list" "$apt_dir"/sources.list.d/*.list; do
            [ -f "$file" ] || continue
            awk -v codename="$VERSION_CODENAME" -v suite="$suite" '
                $1 == "deb" && /debian/ {
                    i = 2
                    if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
                    if ($(i + 1) == codename) { $(i + 1) = suite; print; exit }
                }' "$file"
        done | head -n 1
    )
    if [ -n "$entry" ]; then
        printf '%s\n' "$entry" | "${sudo[@]}" tee "$list" >/dev/null || return 1
        file=$list
    else
        # The deb822 stanza of Debian that carries the release itself (not
        # its security suite), with only its type and suites changed.
        entry=$(
            for file in "$apt_dir"/sources.list.d/*.sources; do
                [ -f "$file" ] || continue
                case $file in */quorvaine-*) continue ;; esac
                awk -v codename="$VERSION_CODENAME" -v suite="$suite" '
                    function stanza_ends() {
                        if (typed && debian && suited && enabled) { printf "%s", text; found = 1; exit }
                        text = ""; typed = debian = suited = 0; enabled = 1
                    }
                    BEGIN { enabled = 1 }
                    /^[ \t]*$/ { stanza_ends(); next }
                    /^#/ { text = text $0 "\n"; next }
                    tolower($1) == "types:" {
                        for (i = 2; i <= NF; i++) if ($i == "deb") typed = 1
                        $0 = "Types: deb"
                    }
                    tolower($1) == "suites:" {
                        for (i = 2; i <= NF; i++) if ($i == codename) suited = 1
                        $0 = "Suites: " suite
                    }
                    tolower($1) == "uris:" && /debian/ { debian = 1 }
                    tolower($1) == "enabled:" { enabled = tolower($2) != "no" }
                    { text = text $0 "\n" }
                    END { if (!found) stanza_ends() }' "$file"
            done | head -c 4096
        )
        if [ -z "$entry" ]; then
            echo "setup-i386-emulation.sh: no Debian entry for $VERSION_CODENAME in this machine's apt sources" >&2
            return 1
        fi
        printf '%s\n' "$entry" | "${sudo[@]}" tee "$sources" >/dev/null || return 1
        file=$sources
    fi
    announce_change "apt reads Debian's $suite suite from $file" "rm $file, then apt-get update"
}

# Takes the emulator out of qemu-user-static (from the backports suite where
# the release's own is older than 8), installing no package. Returns 1 if
# apt or the unpacking failed.
install_recent_emulator() {
    emulator_is_recent && return
    local before suite candidate source
    before=$(emulator_version) || before=
    # shellcheck disable=SC1090
    . "$os_release"
    suite=$VERSION_CODENAME-backports
    candidate=$(apt-cache policy qemu-user-static 2>/dev/null | sed -n 's/^ *Candidate: //p')
    if [ -n "$candidate" ] && [ "$candidate" != "(none)" ] &&
        dpkg --compare-versions "$candidate" ge "$emulator_minimum"; then
        source=qemu-user-static
    else
        if ! apt_entry_configured deb "$suite"; then
            add_backports_suite "$suite" || return 1
        fi
        "${sudo[@]}" apt-get update -qq || return 1
        source=qemu-user-static/$suite
    fi
    take_emulator "$source" || return 1
    if [ -n "$before" ]; then
        announce_change "$emulator from qemu-user-static $(emulator_version) in place of $before's" \
            "rm -rf $emulator_dir"
    else
        announce_change "$emulator, QEMU's i386 emulator alone, from qemu-user-static $(emulator_version) (no package installed)" \
            "rm -rf $emulator_dir"
    fi
}

take_emulator() { # PACKAGE[/SUITE]
    local folder deb status=0
    folder=$(mktemp -d)
    # apt fetches as its own user (_apt), into a folder only it and root
    # may write in; what is installed from there is run as root.
    chmod 755 "$folder"
    mkdir "$folder/download"
    "${sudo[@]}" chown _apt "$folder/download" 2>/dev/null || true
    if ! (cd "$folder/download" && "${sudo[@]}" apt-get download -qq "$1") ||
        ! deb=$(find "$folder/download" -name 'qemu-user-static_*.deb' | head -n 1) || [ -z "$deb" ] ||
        ! dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/bin/qemu-i386-static >"$folder/qemu-i386-static" ||
        ! "${sudo[@]}" install -D -m 755 "$folder/qemu-i386-static" "$emulator" ||
        ! dpkg-deb -f "$deb" Version | "${sudo[@]}" tee "$emulator.version" >/dev/null; then
        say "the emulator could not be taken from $1" >&2
        status=1
    fi
    "${sudo[@]}" rm -rf "$folder"
    return $status
}

# Makes our entry, replacing an earlier one of ours: an entry made with F
# holds the emulator file it opened then, so after an upgrade it would still
# run the old one.
register_emulator() { # WHY
    if [ ! -f "$binfmt/register" ]; then
        "${sudo[@]}" mount -t binfmt_misc binfmt_misc "$binfmt"
        announce_change "binfmt_misc is mounted on $binfmt, until the machine restarts" \
            "umount $binfmt, once no entry is left in it"
    fi
    if [ -e "$binfmt/$i386_entry" ]; then
        kernel_write "$binfmt/$i386_entry" -1
    fi
    kernel_write "$binfmt/register" "$registration"
    announce_change "the kernel runs every 32-bit Linux program through $emulator ($(emulator_version)), until the machine restarts: $1, and the 32-bit Windows tests need them" \
        "echo -1 > $binfmt/$i386_entry"
}

setup_i386_emulation() {
    [ "${QUORVAINE_NO_I386_EMULATION:-}" = 1 ] && return
    local why blocking probe=0
    if [ -e "$binfmt/$i386_entry" ]; then
        if ! i386_entry_enabled "$i386_entry"; then
            say "the kernel entry $binfmt/$i386_entry is disabled: left so (echo 1 > $binfmt/$i386_entry turns it on again), and the 32-bit Windows tests are skipped"
            return
        fi
        our_entry_is_sound && emulator_is_recent && return
        why="our entry had an emulator that is gone or older than $emulator_minimum"
    else
        run_32bit_probe || probe=$?
        case $probe in
        0) return ;; # the kernel runs them itself, or someone's entry does
        2)
            say "the 32-bit probe could not be built (binutils): no emulator set up, and the 32-bit Windows tests are skipped" >&2
            return
            ;;
        esac
        blocking=$(i386_blocking_entries)
        if [ -n "$blocking" ]; then
            say "32-bit programs do not run: $blocking. Left as it is (this script changes no entry it did not make), and the 32-bit Windows tests are skipped"
            return
        fi
        why="this kernel refuses 32-bit programs"
    fi
    if ! install_recent_emulator; then
        say "QEMU could not be installed" >&2
        return 1
    fi
    if ! emulator_is_recent; then
        say "no QEMU $emulator_minimum or later is to be had here: no emulator set up, and the 32-bit Windows tests are skipped" >&2
        return
    fi
    register_emulator "$why"
}

# Wine's 32-bit loader, where 32-bit programs run.
install_wine32() {
    package_installed wine32:i386 && return
    run_32bit_probe || return 0
    echo "Installing: wine32:i386"
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        "${sudo[@]}" dpkg --add-architecture i386
        # dpkg keeps the architecture while any package of it is known, even
        # one apt counts as essential (libgcc-s1:i386), or removed but
        # configured.
        local every_i386="\$(dpkg-query -W -f '\${binary:Package}\\n' '*:i386')"
        announce_change "dpkg takes packages of the i386 architecture" \
            "apt-get purge --allow-remove-essential $every_i386, then dpkg --remove-architecture i386"
    fi
    "${sudo[@]}" apt-get update -qq
    apt_install_announced wine32:i386
    # Its libc6:i386 brings the same version of libc6 and locales.
    ensure_french_locale
}

setup_i386_emulation
install_wine32
