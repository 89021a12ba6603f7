#!/usr/bin/env bash
# Builds what is out of date, then every package into dist/:
#   dist/quorvaine_VERSION_ARCH.deb           the Linux tool for /usr (built in build-package/)
#   dist/quorvaine-VERSION-windows-x64.zip    the 64-bit Windows tool (preset windows-x64)
#   dist/quorvaine-VERSION-windows-x86.zip    the 32-bit Windows tool (preset windows-x86)
#   dist/quorvaine-VERSION-windows-x64.msi    its installer
#   dist/quorvaine-VERSION-windows-x86.msi    its installer
# then checks the .deb (lintian and the checkers of its files, a ctest test).
# Running it again replaces them. The same commit gives the same bytes
# (scripts/check-reproducible.sh checks it): every date in them is
# SOURCE_DATE_EPOCH, by default the last commit's time.
set -euo pipefail
cd "$(dirname "$0")/.."
# The modes of what goes into a package, whoever builds it (CPack's archive
# members and folders take theirs from the files it makes).
umask 022

fail() {
    echo "package.sh: $*" >&2
    exit 1
}

scripts/install-deps.sh
# The 32-bit zip is tried under Wine as a user runs it.
scripts/setup-i386-emulation.sh
mkdir -p dist

SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 315532800)}
export SOURCE_DATE_EPOCH
stamp=$SOURCE_DATE_EPOCH

# The .deb, from a build folder of its own: the prefix must be /usr when
# configuring, since the tool's run path names the libdir under it
# (lib/<multiarch>/quorvaine), and CPack installs what `cmake --install` does.
# CPack dates every file and archive member SOURCE_DATE_EPOCH.
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DQUORVAINE_BUILD_BENCHMARKS=OFF -DCMAKE_INSTALL_PREFIX=/usr -DQUORVAINE_CHECK_PACKAGE=ON
cmake --build build-package -j2
rm -rf build-package/cpack
cpack --config build-package/CPackConfig.cmake -B "$PWD/build-package/cpack"
ctest --test-dir build-package --output-on-failure
rm -f dist/quorvaine_*.deb
cp build-package/cpack/quorvaine_*.deb dist/

# A zip of one Windows build: its Windows layout (`cmake --install`,
# components program and zip; see app/CMakeLists.txt), with how to choose a
# reader, in French.
windows_zip() { # ARCH
    local build=build-windows-$1 component version stage zip msi
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    [ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
    zip=quorvaine-$version-windows-$1.zip

    stage=$build/package
    rm -rf "$stage"
    for component in program zip; do
        cmake --install "$build" --prefix "$stage" --component "$component" >/dev/null ||
            fail "the $1 Windows package needs what the windows-$1 build did not make"
    done
    [ -f "$stage/readers/pcsc/ACSR2032.DLL" ] ||
        fail "the $1 Windows package needs the PC/SC reader, which the windows-$1 build did not make"
    # Fixed dates and modes: the same files give the same zip.
    find "$stage" -exec touch -h -d "@$stamp" {} +
    find "$stage" -type f -exec chmod 644 {} +
    find "$stage" -type f \( -name '*.exe' -o -name '*.DLL' \) -exec chmod 755 {} +

    rm -f dist/quorvaine-*-windows-"$1".zip
    (cd "$stage" && find . -type f -printf '%P\n' | LC_ALL=C sort |
        TZ=UTC zip -X -D -q "../../dist/$zip" -@)
    echo "Made dist/$zip"

    msi=$build/msi/quorvaine-$version-windows-$1.msi
    [ -f "$msi" ] || fail "the windows-$1 build made no installer $msi (is wixl installed?)"
    rm -f dist/quorvaine-*-windows-"$1".msi
    cp "$msi" dist/
    echo "Made dist/${msi##*/}"
}

for arch in x64 x86; do
    # With its tests: the zip's check below is one of them (a build without
    # them would find no test, which its preset counts as a failure).
    cmake --preset "windows-$arch" -DBUILD_TESTING=ON
    # The installer is made again, with this commit's date.
    rm -rf "build-windows-$arch/msi"
    cmake --build --preset "windows-$arch" -j2
    windows_zip "$arch"
    # The zip as a user unpacks and runs it, under Wine.
    ctest --preset "windows-$arch-package"
done

echo "Packages in dist/:"
ls -l dist/
