# shellcheck shell=bash
# Sourced by the Windows builds of our dependencies: Debian's own source
# package of an installed development package, at the installed version, so
# that Linux and Windows build the same code.
#   debian_source DEV-PACKAGE WORK-DIR
# Unpacks it once under WORK-DIR/source and sets `tree` (its folder),
# `source_package`, `version` and `upstream` (the version without epoch or
# Debian revision); exits with apt's words when it cannot.
debian_source() {
    local package=$1 work=$2
    source_package=$(dpkg-query -W -f='${source:Package}' "$package")
    version=$(dpkg-query -W -f='${source:Version}' "$package")
    upstream=${version#*:}
    upstream=${upstream%-*}
    mkdir -p "$work/source"
    tree=$work/source/$source_package-$upstream
    [ -f "$tree/CMakeLists.txt" ] && return 0
    if ! (cd "$work/source" && apt-get source -qq "$source_package=$version") \
        >"$work/source/apt-source.log" 2>&1; then
        cat "$work/source/apt-source.log" >&2
        echo "$(basename "$0"): cannot fetch the $source_package $version sources;" \
            "scripts/install-deps.sh adds the deb-src entry apt needs" >&2
        exit 1
    fi
}
