#!/usr/bin/env bash
# Builds libjpeg-turbo for Windows as a static library, from Debian's own
# source package at the version this machine's libjpeg62-turbo-dev has, so
# both builds decode with the same code.
#   scripts/windows-jpeg.sh WORK_DIR TOOLCHAIN_FILE
# Leaves WORK_DIR/install/{include,lib/libjpeg.a}; does nothing when they are
# there already.
set -euo pipefail

work=$1
toolchain=$2
install=$work/install
[ -f "$install/lib/libjpeg.a" ] && exit 0

source "$(dirname "$0")/debian-source.sh"
debian_source libjpeg62-turbo-dev "$work"

# Only the library: the command-line tools are of no use here.
windows_build "$work" "$toolchain" jpeg-static \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF

mkdir -p "$install/include" "$install/lib"
cp "$tree/jpeglib.h" "$tree/jerror.h" "$tree/jmorecfg.h" "$work/build/jconfig.h" "$install/include/"
cp "$work/build/libjpeg.a" "$install/lib/libjpeg.a.part"
mv "$install/lib/libjpeg.a.part" "$install/lib/libjpeg.a"
echo "windows-jpeg: built $source_package $version in $work"
