#!/usr/bin/env bash
# Makes the Windows installer of one Windows build with wixl, the same bytes
# for the same files: app/windows/quorvaine.wxs over the build's Windows
# layout (`cmake --install`, components program and msi), which it names
# its files after.
#   make-msi.sh ARCH VERSION BUILD-DIR OUTPUT.msi
# ARCH is x64 or x86; BUILD-DIR is the Windows build folder.
# Dates come from SOURCE_DATE_EPOCH, else the last commit's time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
arch=$1 version=$2 build=$3 output=$4

fail() {
    echo "make-msi.sh: $*" >&2
    exit 1
}
for tool in wixl msibuild msiinfo faketime; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done
case $arch in
x64 | x86) ;;
*) fail "unknown architecture $arch" ;;
esac

stamp=${SOURCE_DATE_EPOCH:-$(git -C "$top" log -1 --format=%ct 2>/dev/null || echo 315532800)}
export TZ=UTC

# A GUID of the form Windows expects, from a SHA-1 of TEXT (a name-based,
# version 5 UUID): the same text, the same GUID.
derived_guid() { # TEXT
    local hash
    hash=$(printf '%s' "$1" | sha1sum | cut -c1-32)
    printf '{%s-%s-5%s-%x%s-%s}\n' "${hash:0:8}" "${hash:8:4}" "${hash:13:3}" \
        $(((0x${hash:16:1} & 3) | 8)) "${hash:17:3}" "${hash:20:12}" | tr a-f A-F
}

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
for component in program msi; do
    cmake --install "$build" --prefix "$stage" --component "$component" >/dev/null
done
cp "$top/app/windows/quorvaine.wxs" "$stage/"
# The cabinet keeps each file's date.
find "$stage" -exec touch -h -d "@$stamp" {} +

# The product code names this version for this architecture (a new version is
# a new product, which replaces the old one through the stable upgrade code);
# the package code names these very bytes, so it comes from what goes in.
product_code=$(derived_guid "quorvaine product $version $arch")
package_code=$(derived_guid "quorvaine package $version $arch $(cd "$stage" && find . -type f | LC_ALL=C sort | xargs sha1sum | sha1sum)")

# wixl writes its clock into the summary information and picks a random
# package code: run it on a clock stopped at the stamp (faketime -f; without
# it, faketime's clock starts at the stamp and runs, and a second may pass
# before msibuild writes), then give the summary information our package code.
at=$(date -u -d "@$stamp" '+%Y-%m-%d %H:%M:%S')
msi=$stage/quorvaine.msi
(cd "$stage" && faketime -f "$at" wixl -a "$arch" -D Arch="$arch" -D Version="$version" \
    -D ProductCode="$product_code" -o "$msi" quorvaine.wxs)

# Both readers are the same file beside the tool: an install that would put
# both there stops with a message (an error custom action right after costing,
# when the features' states are known; wixl writes no such action itself).
both='(&Simulateur=3 OR (!Simulateur=3 AND &Simulateur<>2)) AND (&PCSC=3 OR (!PCSC=3 AND &PCSC<>2))'
message='Un seul lecteur : Simulateur ou PCSC, pas les deux.'
msiinfo export "$msi" CustomAction >"$stage/CustomAction.idt"
printf 'OneReaderOnly\t19\t\t%s\t\n' "$message" >>"$stage/CustomAction.idt"
msiinfo export "$msi" InstallExecuteSequence >"$stage/InstallExecuteSequence.idt"
printf 'OneReaderOnly\t%s\t1001\n' "$both" >>"$stage/InstallExecuteSequence.idt"
(cd "$stage" && faketime -f "$at" msibuild "$msi" -i CustomAction.idt InstallExecuteSequence.idt)

title="Quorvaine $version ($arch)"
author=$(msiinfo suminfo "$msi" | sed -n 's/^Author: //p')
# The platform wixl wrote, with the product's language (French): wixl
# writes English whatever the package says.
template=$(msiinfo suminfo "$msi" | sed -n 's/^Template: \([^;]*\);.*/\1;1036/p')
faketime -f "$at" msibuild "$msi" -s "$title" "$author" "$template" "$package_code"

mkdir -p "$(dirname "$output")"
cp "$msi" "$output"
