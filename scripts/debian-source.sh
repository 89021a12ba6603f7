# shellcheck shell=bash
# Sourced by the Windows builds of our dependencies: Debian's own source
# package of an installed development package, at the installed version, so
# that Linux and Windows build the same code, and its build for Windows.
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

#   windows_build WORK-DIR TOOLCHAIN TARGET [CMAKE-OPTION...]
# Configures `tree` in WORK-DIR/build for Windows (Release, installed under
# WORK-DIR/install) and builds TARGET; exits with the step's log when it fails.
windows_build() {
    local work=$1 toolchain=$2 target=$3
    shift 3
    cmake -S "$tree" -B "$work/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$work/install" "$@" \
        >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; exit 1; }
    cmake --build "$work/build" --target "$target" -j2 >"$work/build.log" 2>&1 ||
        { cat "$work/build.log" >&2; exit 1; }
}
