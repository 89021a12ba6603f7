#!/usr/bin/env bash
# Checks the built .deb as a packager would: lintian finds no error and no
# warning, its programs and reader libraries are hardened, and the desktop
# entry, the AppStream metadata and the manual pages it carries pass their
# own checkers.
#   check-deb.sh FOLDER   (the folder cpack made it in, with no other .deb)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
debs=("$1"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] ||
    { echo "FAIL: not one .deb in $1: ${debs[*]}"; exit 1; }
deb=${debs[0]}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# lintian says, as root, that it would rather not run as root (in the C
# locale's words, whatever the caller's).
if ! output=$(LC_ALL=C.UTF-8 LANGUAGE= lintian --fail-on error,warning --suppress-tags-from-file /dev/null "$deb" 2>&1); then
    status=1
fi
output=$(grep -v '^running with root privileges is not recommended!$' <<<"$output")
if [ -n "$output" ]; then
    printf '%s\n' "$output"
    status=1
fi
[ $status -eq 0 ] && echo "PASS: lintian $deb" || echo "FAIL: lintian $deb"

dpkg-deb -x "$deb" "$work" || { echo "FAIL: cannot unpack $deb"; exit 1; }
desktop=("$work"/usr/share/applications/*.desktop)
metainfo=("$work"/usr/share/metainfo/*.metainfo.xml)
[ -f "${desktop[0]}" ] || { echo "FAIL: no desktop entry in $deb"; status=1; }
[ -f "${metainfo[0]}" ] || { echo "FAIL: no AppStream metadata in $deb"; status=1; }
"$here/quiet.sh" desktop-file-validate "${desktop[@]}" || status=1
"$here/quiet.sh" --ok-line "✔ Validation was successful." appstreamcli validate --no-net --pedantic "${metainfo[@]}" || status=1
# Software centres find each program the package puts in PATH by name.
for program in "$work"/usr/bin/*; do
    grep -qF "<binary>${program##*/}</binary>" "${metainfo[@]}" ||
        { echo "FAIL: the AppStream metadata does not provide ${program##*/}"; status=1; }
done
mapfile -t binaries < <(find "$work/usr/bin" "$work/usr/lib" -type f \( -perm -u+x -o -name '*.DLL' \) | sort)
[ ${#binaries[@]} -ge 4 ] || { echo "FAIL: not the two programs and two reader libraries in $deb: ${binaries[*]}"; status=1; }
"$here/check-hardening.sh" "${binaries[@]}" || status=1
mapfile -t pages < <(find "$work/usr/share/man" -name '*.gz' | sort)
[ ${#pages[@]} -gt 0 ] || { echo "FAIL: no manual page in $deb"; status=1; }
# Each page of the sources, in its language's folder (app/man/LANG/NAME.N).
for source in "$here"/../../app/man/*.[1-8] "$here"/../../app/man/*/*.[1-8]; do
    name=${source##*/} language=${source%/*}
    language=${language##*/}
    [ "$language" = man ] && language= || language=/$language
    page=$work/usr/share/man$language/man${name##*.}/$name.gz
    [ -f "$page" ] || { echo "FAIL: no ${page#"$work"} in $deb"; status=1; }
done
"$here/check-manual-pages.sh" "${pages[@]}" || status=1
exit $status
