# shellcheck shell=bash
# Sourced by the set-up scripts (install-deps.sh, setup-i386-emulation.sh):
# where the system's files are, how to act as root, and how a change that
# outlives the command is announced.
#
# QUORVAINE_SYSTEM_ROOT is for the set-up's own tests only: a folder standing
# for / (apt's sources, os-release, binfmt_misc, the emulator), so that they
# never touch this machine's.

# shellcheck disable=SC2034 # these names are used by the scripts that source this
system_root=${QUORVAINE_SYSTEM_ROOT:-}
apt_dir=$system_root/etc/apt
os_release=$system_root/etc/os-release

# shellcheck disable=SC2034
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive

# One line, printed when the change is made: what now differs on this machine
# after the command ends, and the command or step that undoes it. Every
# lasting change of the set-up goes through here, and README.md lists them
# all under "What the set-up changes on this machine".
announce_change() { # WHAT UNDO
    printf 'Changed on this machine: %s. To undo: %s\n' "$1" "$2"
}

# The Windows tests run in French, as the tool's users do. Called again after
# an install that may upgrade the locales package: its upgrade rebuilds the
# locale archive from /etc/locale.gen and drops a locale compiled outside it.
ensure_french_locale() {
    locale -a 2>/dev/null | grep -qix 'fr_FR.utf-\?8' && return
    "${sudo[@]}" localedef -i fr_FR -f UTF-8 fr_FR.UTF-8
    announce_change "the French locale fr_FR.UTF-8 is compiled" "localedef --delete-from-archive fr_FR.UTF-8"
}

package_installed() { # PACKAGE
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# Every installed package, one name a line (NAME:ARCH for a foreign one).
installed_packages() {
    dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' | awk '$1 == "ii" { print $2 }' | LC_ALL=C sort
}

# apt-get install of PACKAGES, announced as what it did: the packages that
# were not installed before and are now, dependencies included, purged to
# undo (apt-get remove and autoremove would leave configuration files, and
# what something installed since still needs). apt removes a package it
# counts as essential or protected (libgcc-s1:i386) only when told it may.
# A folder that a package's own commands make later and its purge leaves
# (appstream's, at each apt-get update) is named in the undo too, if it was
# not there before.
apt_install_announced() { # PACKAGE...
    local before added package purge="apt-get purge" leftover leftovers=() undo
    before=$(installed_packages)
    for leftover in appstream:/var/lib/app-info; do
        [ -e "$system_root${leftover#*:}" ] || leftovers+=("$leftover")
    done
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "$@" || return
    added=$(LC_ALL=C comm -13 <(printf '%s\n' "$before") <(installed_packages) | tr '\n' ' ')
    added=${added% }
    [ -n "$added" ] || return 0
    for package in $added; do
        if dpkg-query -W -f='${Essential} ${Protected}' "$package" 2>/dev/null | grep -qw yes; then
            purge+=" --allow-remove-essential"
            break
        fi
    done
    undo="$purge $added"
    for leftover in "${leftovers[@]}"; do
        case " $added " in *" ${leftover%%:*} "*) undo+=", then rm -rf $system_root${leftover#*:}" ;; esac
    done
    announce_change "the packages $added, which apt installed for $*" "$undo"
}

# Whether apt has an entry of TYPE (deb, deb-src), for SUITE if given, that
# it reads: a line that is not commented out, or a deb822 stanza that is not
# "Enabled: no". A commented line only looks like an entry.
apt_entry_configured() { # TYPE [SUITE]
    local type=$1 suite=${2:-} file
    for file in "$apt_dir/sources.list" "$apt_dir"/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        # deb [ options ] URI SUITE COMPONENT...
        awk -v type="$type" -v suite="$suite" '
            { sub(/#.*/, "") }
            $1 == type {
                i = 2
                if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
                if (suite == "" || $(i + 1) == suite) found = 1
            }
            END { exit !found }' "$file" && return 0
    done
    for file in "$apt_dir"/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk -v type="$type" -v suite="$suite" '
            function stanza_ends() {
                if (typed && (suite == "" || suited) && enabled) found = 1
                typed = suited = 0; enabled = 1
            }
            BEGIN { enabled = 1 }
            /^#/ { next }
            /^[ \t]*$/ { stanza_ends(); next }
            tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == type) typed = 1 }
            tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == suite) suited = 1 }
            tolower($1) == "enabled:" { enabled = tolower($2) != "no" }
            END { stanza_ends(); exit !found }' "$file" && return 0
    done
    return 1
}
