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

# What wixl cannot write, added to its tables (msiinfo export, then msibuild
# -i of the changed tables).
table() { # NAME: the table as wixl wrote it, in $stage/NAME.idt
    msiinfo export "$msi" "$1" | tr -d '\r' >"$stage/$1.idt"
}

# Each reader library is installed in a folder of its own; the chosen one is
# duplicated beside the tool, where the tool looks for it. The duplicate
# belongs to the reader's component: it comes and goes with it, and a switch
# of readers in one command removes the old one (RemoveDuplicateFiles) before
# it copies the new one (DuplicateFiles).
printf '%s\n' $'FileKey\tComponent_\tFile_\tDestName\tDestFolder' $'s72\ts72\ts72\tL255\tS72' \
    $'DuplicateFile\tFileKey' \
    $'SimulatedReaderBeside\tSimulatedReader\tSimulatedReaderLibrary\tACSR2032.DLL\tINSTALLDIR' \
    $'PcscReaderBeside\tPcscReader\tPcscReaderLibrary\tACSR2032.DLL\tINSTALLDIR' >"$stage/DuplicateFile.idt"

# Both readers would be the same file beside the tool: an install that would
# put both there stops with a message (an error custom action right after
# costing, when the features' states are known, before anything changes).
# The entry in the installed programs points at the installed LISEZMOI.txt,
# the product's documentation (properties set once INSTALLDIR is known).
both='(&Simulateur=3 OR (!Simulateur=3 AND &Simulateur<>2)) AND (&PCSC=3 OR (!PCSC=3 AND &PCSC<>2))'
message='Un seul lecteur : Simulateur ou PCSC, pas les deux.'
table CustomAction
printf 'OneReaderOnly\t19\t\t%s\t\n' "$message" >>"$stage/CustomAction.idt"
for property in ARPHELPLINK ARPURLINFOABOUT; do
    printf 'Set%s\t51\t%s\t[INSTALLDIR]LISEZMOI.txt\t\n' "$property" "$property" >>"$stage/CustomAction.idt"
done
table InstallExecuteSequence
printf '%s\t%s\t%s\n' OneReaderOnly "$both" 1001 SetARPHELPLINK '' 1002 SetARPURLINFOABOUT '' 1003 \
    RemoveDuplicateFiles '' 3400 DuplicateFiles '' 4210 >>"$stage/InstallExecuteSequence.idt"

# A reader that the registry says was installed (the properties the .wxs
# sets from it) is installed by default: an upgrade keeps it.
printf '%s\n' $'Feature_\tLevel\tCondition' $'s38\ti2\tS255' $'Condition\tFeature_\tLevel' \
    $'Simulateur\t1\tSIMULATEUR_INSTALLE' $'PCSC\t1\tPCSC_INSTALLE' >"$stage/Condition.idt"

# What the registry search finds must reach the install that runs as the
# system: its properties are secure.
table Property
table AppSearch
searched=$(tail -n +4 "$stage/AppSearch.idt" | cut -f1 | paste -sd';')
awk -F'\t' -v OFS='\t' -v searched="$searched" 'NR > 3 && $1 == "SecureCustomProperties" { $2 = $2 ";" searched } { print }' \
    "$stage/Property.idt" >"$stage/Property.new"
mv "$stage/Property.new" "$stage/Property.idt"

# The features' attributes that the .wxs gives and wixl drops: Absent="disallow"
# (16: the feature cannot be removed on its own) and AllowAdvertise="no" (8).
table Feature
features=$(tr '\n' ' ' <"$stage/quorvaine.wxs" | grep -o '<Feature [^>]*>')
awk -F'\t' -v OFS='\t' -v features="$features" '
    BEGIN {
        n = split(features, list, "<Feature ")
        for (i = 2; i <= n; i++) {
            match(list[i], /Id="[^"]*"/)
            id = substr(list[i], RSTART + 4, RLENGTH - 5)
            bits[id] = (list[i] ~ /Absent="disallow"/ ? 16 : 0) + (list[i] ~ /AllowAdvertise="no"/ ? 8 : 0)
        }
    }
    NR > 3 && ($1 in bits) { $8 = $8 + bits[$1] }
    { print }' "$stage/Feature.idt" >"$stage/Feature.new"
mv "$stage/Feature.new" "$stage/Feature.idt"

# Each program's and library's version (its version resource, read by the
# toolchain's windres) and language in the File table, as Windows
# Installer's versioning rules want them; a versioned file has no hash.
case $arch in
x64) windres=x86_64-w64-mingw32-windres ;;
x86) windres=i686-w64-mingw32-windres ;;
esac
command -v "$windres" >/dev/null || fail "$windres is missing (scripts/install-deps.sh installs it)"
table File
table MsiFileHash
# KEY VERSION, one per versioned file.
: >"$stage/versioned"
for key in $(awk -F'\t' 'NR > 3 && tolower($3) ~ /\.(exe|dll)$/ { print $1 }' "$stage/File.idt"); do
    source=$(tr '\n' ' ' <"$stage/quorvaine.wxs" | grep -o "<File Id=\"$key\"[^>]*" |
        sed -n 's/.*Source="\([^"]*\)".*/\1/p')
    [ -f "$stage/$source" ] || fail "no file $source for the File row $key"
    fileversion=$("$windres" -J coff -O rc -i "$stage/$source" |
        sed -n 's/^ *FILEVERSION \([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1.\2.\3.\4/p')
    [ -n "$fileversion" ] || fail "$source has no version resource"
    echo "$key $fileversion" >>"$stage/versioned"
done
awk -F'\t' -v OFS='\t' 'NR == FNR { split($0, kv, " "); versioned[kv[1]] = kv[2]; next }
    FNR > 3 && ($1 in versioned) { $5 = versioned[$1]; $6 = 1036 }
    { print }' "$stage/versioned" "$stage/File.idt" >"$stage/File.new"
mv "$stage/File.new" "$stage/File.idt"
awk -F'\t' 'NR == FNR { split($0, kv, " "); versioned[kv[1]] = 1; next } FNR <= 3 || !($1 in versioned)' \
    "$stage/versioned" "$stage/MsiFileHash.idt" >"$stage/MsiFileHash.new"
mv "$stage/MsiFileHash.new" "$stage/MsiFileHash.idt"

(cd "$stage" && faketime -f "$at" msibuild "$msi" -i DuplicateFile.idt Condition.idt Property.idt CustomAction.idt \
    InstallExecuteSequence.idt Feature.idt File.idt MsiFileHash.idt)

title="Quorvaine $version ($arch)"
author=$(msiinfo suminfo "$msi" | sed -n 's/^Author: //p')
# The platform wixl wrote, with the product's language (French): wixl
# writes English whatever the package says.
template=$(msiinfo suminfo "$msi" | sed -n 's/^Template: \([^;]*\);.*/\1;1036/p')
faketime -f "$at" msibuild "$msi" -s "$title" "$author" "$template" "$package_code"

mkdir -p "$(dirname "$output")"
cp "$msi" "$output"
