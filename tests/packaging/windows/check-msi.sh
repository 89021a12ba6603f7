#!/usr/bin/env bash
# The rules of Windows Installer's validation that can be read from an
# installer's tables (msiinfo export) and its files (msiextract), applied to
# one .msi; no Wine needed.
#   check-msi.sh MSI WXS
# WXS is the source the installer was made from: the features' attributes
# it gives must be in the Feature table (wixl drops them).
# Each rule prints what it checked; a broken rule prints FAIL and the check
# ends with status 1.
set -uo pipefail

msi=$(realpath -- "$1")
wxs=$2
for tool in msiinfo msiextract; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done
[ -f "$msi" ] || { echo "FAIL: no installer $msi"; exit 1; }
[ -f "$wxs" ] || { echo "FAIL: no source $wxs"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The rows of TABLE, tab-separated, without the three header lines; nothing
# for a table the installer does not have.
rows() { # TABLE
    if [ ! -f "$work/$1.rows" ]; then
        if msiinfo tables "$msi" | tr -d '\r' | grep -qx "$1"; then
            # In the work folder: a table with binary data (Icon) is
            # exported with its streams as files beside it.
            (cd "$work" && msiinfo export "$msi" "$1") | tr -d '\r' | tail -n +4 >"$work/$1.rows"
        else
            : >"$work/$1.rows"
        fi
    fi
    cat "$work/$1.rows"
}
property() { # NAME
    rows Property | awk -F'\t' -v name="$1" '$1 == name { print $2 }'
}
guid='^[{][0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}[}]$'
# Rows to read with `read`: a tab is white space to it, and two in a row
# (an empty field) would count as one; the unit separator is not.
fields() { # TABLE
    rows "$1" | tr '\t' '\037'
}
sep=$'\037'

# Each directory's path under TARGETDIR, from the target (long) names of
# DefaultDir ("short|long", target:source; "." is the parent itself).
rows Directory | awk -F'\t' '
    { parent[$1] = $2; name = $3; sub(/:.*/, "", name); sub(/^.*\|/, "", name); own[$1] = name }
    function path(d) {
        if (d == "" || parent[d] == "") return ""
        p = path(parent[d])
        if (own[d] == "." || own[d] == "") return p
        return p == "" ? own[d] : p "/" own[d]
    }
    END { for (d in own) print d "\t" path(d) }' >"$work/directories"
directory_path() { # DIRECTORY
    awk -F'\t' -v d="$1" '$1 == d { print $2 }' "$work/directories"
}

# ---- Key paths: each component's key path is one of its own files (or,
# with the registry key path attribute, one of its own registry rows).
while IFS=$sep read -r component id directory attributes condition keypath; do
    if [ -z "$keypath" ]; then
        fail "component $component has no key path"
    elif ((attributes & 4)); then
        rows Registry | awk -F'\t' -v k="$keypath" -v c="$component" '$1 == k && $6 == c { found = 1 } END { exit !found }' ||
            fail "component $component's key path $keypath is not one of its registry rows"
    else
        rows File | awk -F'\t' -v k="$keypath" -v c="$component" '$1 == k && $2 == c { found = 1 } END { exit !found }' ||
            fail "component $component's key path $keypath is not one of its files"
    fi
done < <(fields Component)
echo "key paths: $(rows Component | wc -l) component(s)"

# ---- ICE08: every component has a GUID of its own, in upper case.
declare -A guid_of
while IFS=$sep read -r component id _; do
    [[ $id =~ $guid ]] || fail "component $component has no valid upper-case GUID [$id]"
    [ -z "${guid_of[$id]:-}" ] || fail "components ${guid_of[$id]} and $component share the GUID $id"
    guid_of[$id]=$component
done < <(fields Component)
echo "ICE08: component GUIDs"

rows Feature >/dev/null
rows FeatureComponents >/dev/null
# ---- ICE21: every component belongs to a feature, and FeatureComponents
# names only features and components that exist.
awk -F'\t' 'FILENAME == ARGV[1] { component[$1] = 1; next }
    FILENAME == ARGV[2] { feature[$1] = 1; next }
    { used[$2] = 1
      if (!($1 in feature)) print "FAIL: FeatureComponents names the feature " $1 ", which does not exist"
      if (!($2 in component)) print "FAIL: FeatureComponents names the component " $2 ", which does not exist" }
    END { for (c in component) if (!(c in used)) print "FAIL: component " c " belongs to no feature" }' \
    "$work/Component.rows" "$work/Feature.rows" "$work/FeatureComponents.rows" >"$work/ice21"
[ -s "$work/ice21" ] && { cat "$work/ice21"; failures=$((failures + $(wc -l <"$work/ice21"))); }
echo "ICE21: every component in a feature"

# ---- ICE24: the product's code, version and language.
product_code=$(property ProductCode)
upgrade_code=$(property UpgradeCode)
product_version=$(property ProductVersion)
[[ $product_code =~ $guid ]] || fail "ProductCode [$product_code] is not an upper-case GUID"
[ -z "$upgrade_code" ] || [[ $upgrade_code =~ $guid ]] || fail "UpgradeCode [$upgrade_code] is not an upper-case GUID"
if [[ $product_version =~ ^([0-9]+)\.([0-9]+)(\.([0-9]+))?(\.[0-9]+)?$ ]]; then
    ((BASH_REMATCH[1] <= 255 && BASH_REMATCH[2] <= 255 && ${BASH_REMATCH[4]:-0} <= 65535)) ||
        fail "ProductVersion $product_version is past 255.255.65535"
else
    fail "ProductVersion [$product_version] is not major.minor.build"
fi
[[ $(property ProductLanguage) =~ ^[0-9]+$ ]] || fail "ProductLanguage [$(property ProductLanguage)] is not a language number"
echo "ICE24: product $product_code, version $product_version, language $(property ProductLanguage)"

# ---- ICE30: no two components install a file of the same name (long or
# short, in any case) into the same folder, whatever the folders' ids.
awk -F'\t' 'NR == FNR { path[$1] = $2; next }
    FILENAME == ARGV[2] { folder[$1] = path[$3]; next }
    { n = split($3, names, "|")
      for (i = 1; i <= n; i++) {
          key = tolower(folder[$2] "/" names[i])
          if ((key in owner) && owner[key] != $2)
              print "FAIL: " folder[$2] "/" names[i] " is installed by two components, " owner[key] " and " $2
          owner[key] = $2 } }' \
    "$work/directories" "$work/Component.rows" <(rows File) >"$work/ice30"
[ -s "$work/ice30" ] && { cat "$work/ice30"; failures=$((failures + $(wc -l <"$work/ice30"))); }
echo "ICE30: $(rows File | wc -l) file(s), each from one component"

# A copy (DuplicateFile) is its component's: it must not land on a file
# that the File table installs, and copies that share a destination must
# come from features that an error action refuses together, before
# InstallValidate changes anything.
rows DuplicateFile >/dev/null
rows File >/dev/null
awk -F'\t' 'NR == FNR { path[$1] = $2; next }
    FILENAME == ARGV[2] { folder[$1] = path[$3]; next }
    FILENAME == ARGV[3] { name[$1] = $3; n = split($3, names, "|")
                              for (i = 1; i <= n; i++) installed[tolower(folder[$2] "/" names[i])] = $2; next }
    { if (!($3 in name)) { print "FAIL: the copy " $1 " is of " $3 ", which is no file"; next }
      dest = ($4 == "" ? name[$3] : $4); sub(/^.*\|/, "", dest)
      dir = ($5 == "" ? folder[$2] : path[$5])
      key = tolower(dir "/" dest)
      if (key in installed) print "FAIL: the copy " $1 " lands on " dir "/" dest ", which component " installed[key] " installs"
      print "COPY\t" key "\t" $2 }' \
    "$work/directories" "$work/Component.rows" "$work/File.rows" "$work/DuplicateFile.rows" >"$work/copies"
grep '^FAIL' "$work/copies" && failures=$((failures + $(grep -c '^FAIL' "$work/copies")))
validate=$(rows InstallExecuteSequence | awk -F'\t' '$1 == "InstallValidate" { print $3 }')
while IFS=$'\t' read -r destination components; do
    # The features of the components that copy to one place.
    features=$(for c in $components; do awk -F'\t' -v c="$c" '$2 == c { print $1 }' "$work/FeatureComponents.rows"; done | sort -u)
    guarded=0
    while IFS=$sep read -r action condition sequence; do
        [ -n "$condition" ] && [ "$sequence" -lt "${validate:-0}" ] || continue
        rows CustomAction | awk -F'\t' -v a="$action" '$1 == a && ($2 % 64) == 19 { found = 1 } END { exit !found }' || continue
        guarded=1
        for feature in $features; do
            [[ $condition == *"&$feature"* ]] || guarded=0
        done
        [ $guarded = 1 ] && break
    done < <(fields InstallExecuteSequence)
    if [ $guarded = 1 ]; then
        echo "copies to $destination: from $(echo $components), refused together by $action"
    else
        fail "$destination is copied by $(echo $components) (features $(echo $features)), which nothing refuses together before InstallValidate"
    fi
done < <(awk -F'\t' '$1 == "COPY" { by[$2] = by[$2] " " $3; n[$2]++ } END { for (d in by) if (n[d] > 1) print d "\t" by[d] }' "$work/copies")

# ---- ICE36: every icon is used (a shortcut's, the installed programs' entry's).
rows Icon | cut -f1 | while read -r icon; do
    { rows Shortcut | awk -F'\t' -v i="$icon" '$9 == i { found = 1 } END { exit !found }' ||
        [ "$(property ARPPRODUCTICON)" = "$icon" ]; } || echo "FAIL: the icon $icon is used by nothing"
done >"$work/ice36"
[ -s "$work/ice36" ] && { cat "$work/ice36"; failures=$((failures + $(wc -l <"$work/ice36"))); }
echo "ICE36: $(rows Icon | wc -l) icon(s), each used"

# ---- ICE61: each upgrade row's property is upper case and secure, and a row
# that removes this product's family removes only older versions.
secure=";$(property SecureCustomProperties);"
version_key() { # VERSION: comparable as text
    local IFS=. part key=
    for part in $1 0 0 0; do key+=$(printf '%05d' "$part"); done
    echo "${key:0:20}"
}
while IFS=$sep read -r code minimum maximum language attributes remove action; do
    [[ $action =~ ^[A-Z0-9_.]+$ ]] || fail "Upgrade row $code..$maximum: its property $action is not upper case"
    [[ $secure == *";$action;"* ]] || fail "Upgrade row $code..$maximum: its property $action is not in SecureCustomProperties"
    if [ "$code" = "$upgrade_code" ] && ! ((attributes & 2)); then
        if [ -z "$maximum" ] || [[ $(version_key "$maximum") > $(version_key "$product_version") ]] ||
            { [ "$(version_key "$maximum")" = "$(version_key "$product_version")" ] && ((attributes & 512)); }; then
            fail "Upgrade row up to [$maximum] removes version $product_version itself, not only older ones"
        fi
    fi
done < <(fields Upgrade)
# What a registry search finds must reach the installation run as the system.
for searched in $(rows AppSearch | cut -f1); do
    [[ $secure == *";$searched;"* ]] || fail "the searched property $searched is not in SecureCustomProperties"
done
echo "ICE61: $(rows Upgrade | wc -l) upgrade row(s); $(rows AppSearch | wc -l) searched propert(ies), secure"

# ---- Versions: each program's and library's File row carries the version of
# its version resource (and a language); other files have none and keep
# their hash; each size is the file's.
mkdir -p "$work/files"
msiextract -C "$work/files" "$msi" >/dev/null || fail "msiextract could not unpack $msi"
pe_version() { # FILE: FILEVERSION from its VS_FIXEDFILEINFO, or nothing
    local at bytes
    at=$(LC_ALL=C grep -obUaP 'V\x00S\x00_\x00V\x00E\x00R\x00S\x00I\x00O\x00N\x00_\x00I\x00N\x00F\x00O\x00\x00\x00' "$1" | head -n 1 | cut -d: -f1)
    [ -n "$at" ] || return 0
    bytes=$(od -An -v -tx1 -j "$((at + 32))" -N 24 "$1" | tr -s ' \n' ' ')
    # Padding to four bytes, then the signature FEEF04BD, the structure's
    # version, and the file version's high and low halves (little-endian).
    bytes=${bytes#*bd 04 ef fe }
    read -r _ _ _ _ m1 m2 m3 m4 l1 l2 l3 l4 _ <<<"$bytes"
    [ -n "${l4:-}" ] || return 0
    printf '%d.%d.%d.%d\n' "0x$m4$m3" "0x$m2$m1" "0x$l4$l3" "0x$l2$l1"
}
while IFS=$sep read -r key component name size version language attributes sequence; do
    long=${name#*|}
    folder=$(directory_path "$(awk -F'\t' -v c="$component" '$1 == c { print $3 }' "$work/Component.rows")")
    # msiextract names some system folders (the 32-bit Program Files) and
    # not others: the file is where its path under them ends.
    rel=${folder:+$folder/}$long
    file=$(find "$work/files" -type f \( -path "$work/files/$rel" -o -path "$work/files/*/$rel" \) | head -n 1)
    if [ -z "$file" ]; then
        fail "$key: no ${folder:+$folder/}$long in the installer's cabinet"
        continue
    fi
    [ "$(stat -c %s "$file")" = "$size" ] || fail "$key: FileSize $size, but the file has $(stat -c %s "$file") bytes"
    if [ "$(head -c 2 "$file")" = MZ ]; then
        actual=$(pe_version "$file")
        if [ -z "$actual" ]; then
            fail "$key ($long) is a program or library with no version resource"
        elif [ "$version" != "$actual" ]; then
            fail "$key ($long): File.Version [$version], its version resource $actual"
        fi
    elif [ -n "$version" ]; then
        fail "$key ($long) is no program but has the version [$version]"
    fi
    if [ -n "$version" ]; then
        [ -n "$language" ] || fail "$key ($long) is versioned but has no language"
        grep -q "^$key"$'\t' <(rows MsiFileHash) && fail "$key ($long) is versioned but has a hash"
    fi
    echo "$key: ${folder:+$folder/}$long ${version:-unversioned}"
done < <(fields File)

# ---- The features' attributes the source gives: Absent="disallow" (16) and
# AllowAdvertise="no" (8).
tr '\n' ' ' <"$wxs" | grep -o '<Feature [^>]*>' | while read -r element; do
    id=$(sed -n 's/.* Id="\([^"]*\)".*/\1/p' <<<"$element")
    want=0
    [[ $element == *'Absent="disallow"'* ]] && want=$((want | 16))
    [[ $element == *'AllowAdvertise="no"'* ]] && want=$((want | 8))
    have=$(awk -F'\t' -v f="$id" '$1 == f { print $8 }' "$work/Feature.rows")
    if [ -z "$have" ]; then
        echo "FAIL: no feature $id in the Feature table"
    elif (((have & 24) != want)); then
        echo "FAIL: feature $id has the attributes $have; its source wants $want (16 no removal, 8 no advertising)"
    else
        echo "feature $id: attributes $have"
    fi
done >"$work/features"
cat "$work/features"
failures=$((failures + $(grep -c '^FAIL' "$work/features")))

if [ $failures -gt 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all rules hold"
