#!/usr/bin/env bash
# Builds every package twice from one commit, in two fresh clones in
# different folders, one after the other, with different time zones and
# umasks, and names each file of dist/ that differs between the two.
#   check-reproducible.sh [COMMIT]     (default HEAD; about half an hour on 2 cores)
# Exits 0 when both dist/ folders hold the same files, byte for byte. The
# clones are left in the folder it prints when something differs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$top" rev-parse --verify "${1:-HEAD}^{commit}")
root=$(mktemp -d "${TMPDIR:-/tmp}/quorvaine-reproducible.XXXXXX")
echo "check-reproducible: building $commit twice in $root"

# Folders of different depths and lengths, so that a build path that leaks
# into a file shows.
build() { # FOLDER TZ UMASK
    local folder=$1 log
    git clone -q --no-local "$top" "$folder"
    git -C "$folder" checkout -q --detach "$commit"
    log=$folder.log
    echo "check-reproducible: building in $folder (TZ=$2, umask $3); log in $log"
    (
        cd "$folder"
        umask "$3"
        export TZ=$2
        scripts/package.sh
    ) >"$log" 2>&1 || { tail -n 30 "$log"; echo "check-reproducible: the build in $folder failed"; exit 1; }
}
build "$root/a" UTC 022
build "$root/second/clone-of-quorvaine" Pacific/Kiritimati 002

first=$root/a/dist second=$root/second/clone-of-quorvaine/dist
status=0
while IFS= read -r name; do
    if [ ! -f "$first/$name" ] || [ ! -f "$second/$name" ]; then
        echo "DIFFERS: $name (in one build only)"
        status=1
    elif ! cmp -s "$first/$name" "$second/$name"; then
        echo "DIFFERS: $name ($(cmp -l "$first/$name" "$second/$name" | wc -l) bytes)"
        status=1
    else
        echo "SAME:    $name ($(sha256sum <"$first/$name" | cut -c1-16))"
    fi
done < <( (cd "$first" && ls -A; cd "$second" && ls -A) | LC_ALL=C sort -u)
if [ $status -eq 0 ]; then
    echo "check-reproducible: every package is the same byte for byte"
    rm -rf "$root"
else
    echo "check-reproducible: the builds are left in $root (diffoscope compares them file by file)"
fi
exit $status
