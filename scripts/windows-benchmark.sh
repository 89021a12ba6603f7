#!/usr/bin/env bash
# Builds Google Benchmark for Windows as a static library, from Debian's own
# source package at the version this machine's libbenchmark-dev has, so the
# Windows benchmarks measure with the same code as the Linux ones.
#   scripts/windows-benchmark.sh WORK_DIR TOOLCHAIN_FILE
# Leaves WORK_DIR/install/{include,lib/libbenchmark.a}; does nothing when they
# are there already.
set -euo pipefail

work=$1
toolchain=$2
install=$work/install
[ -f "$install/lib/libbenchmark.a" ] && exit 0

source "$(dirname "$0")/debian-source.sh"
debian_source libbenchmark-dev "$work"

# Configured as Debian's own rules do (the version given, not read from Git
# tags), only the library: its own tests would need GoogleTest built again,
# and -Werror would turn the cross compiler's warnings into a failed build.
windows_build "$work" "$toolchain" benchmark \
    -DGIT_VERSION="$upstream" \
    -DBUILD_SHARED_LIBS=OFF -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
    -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_LTO=OFF -DBENCHMARK_ENABLE_INSTALL=OFF

# Programs that link it define BENCHMARK_STATIC_DEFINE (export.h).
mkdir -p "$install/include/benchmark" "$install/lib"
cp "$tree/include/benchmark/benchmark.h" "$tree/include/benchmark/export.h" "$install/include/benchmark/"
cp "$work/build/src/libbenchmark.a" "$install/lib/libbenchmark.a.part"
mv "$install/lib/libbenchmark.a.part" "$install/lib/libbenchmark.a"
echo "windows-benchmark: built $source_package $version in $work"
