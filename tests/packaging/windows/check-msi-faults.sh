#!/usr/bin/env bash
# check-msi.sh catches what it is for: each fault below, made in a copy of
# the build's installer with an SQL statement (msibuild -q), must end the
# check with status 1 and the message that names it.
#   check-msi-faults.sh MSI WXS
set -uo pipefail

msi=$1
wxs=$2
check=$(dirname "$0")/check-msi.sh
command -v msibuild >/dev/null || { echo "FAIL: msibuild is missing (scripts/install-deps.sh installs it)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash "$check" "$msi" "$wxs" >"$work/out" || { cat "$work/out"; echo "FAIL: the build's installer itself breaks a rule"; exit 1; }
program_guid=$(msiinfo export "$msi" Component | tr -d '\r' | awk -F'\t' '$1 == "Program" { print $2 }')

# SQL statements (";"-separated) | the message they must bring (a regex).
faults=(
    "UPDATE Component SET Directory_='SimulatedReaderFolder' WHERE Component='PcscReader'|is installed by two components, SimulatedReader and PcscReader"
    "UPDATE File SET Version='1.0.0.1' WHERE File='quorvaine_cli.exe'|File.Version \[1.0.0.1\], its version resource 1.0.0.0"
    "UPDATE File SET Version='' WHERE File='quorvaine.exe'|File.Version \[\], its version resource"
    "UPDATE File SET Version='1.0.0.0' WHERE File='LISEZMOI.txt'|LISEZMOI.txt \(LISEZMOI.txt\) is no program but has the version"
    "UPDATE File SET Language='' WHERE File='PcscReaderLibrary'|PcscReaderLibrary \(ACSR2032.DLL\) is versioned but has no language"
    "UPDATE Component SET KeyPath='quorvaine.exe' WHERE Component='CommandLine'|component CommandLine's key path quorvaine.exe is not one of its files"
    "UPDATE Component SET ComponentId='$program_guid' WHERE Component='Readme'|components .* share the GUID"
    "UPDATE Component SET ComponentId='${program_guid,,}' WHERE Component='Program'|component Program has no valid upper-case GUID"
    "DELETE FROM FeatureComponents WHERE Component_='Readme'|component Readme belongs to no feature"
    "UPDATE Property SET Value='256.0.0' WHERE Property='ProductVersion'|ProductVersion 256.0.0 is past"
    "DELETE FROM InstallExecuteSequence WHERE Action='OneReaderOnly'|copied by .*, which nothing refuses together before InstallValidate"
    "UPDATE DuplicateFile SET DestFolder='SimulatedReaderFolder' WHERE FileKey='SimulatedReaderBeside'|the copy SimulatedReaderBeside lands on Quorvaine/readers/simulator/ACSR2032.DLL"
    "DELETE FROM Shortcut WHERE Shortcut='StartMenuShortcut'; DELETE FROM Property WHERE Property='ARPPRODUCTICON'|the icon quorvaine.ico is used by nothing"
    "UPDATE Property SET Value='0.9.0' WHERE Property='ProductVersion'|removes version 0.9.0 itself"
    "UPDATE Property SET Value='WIX_DOWNGRADE_DETECTED' WHERE Property='SecureCustomProperties'|its property WIX_UPGRADE_DETECTED is not in SecureCustomProperties"
    "UPDATE Feature SET Attributes=0 WHERE Feature='Programme'|feature Programme has the attributes 0; its source wants 24"
)
failures=0
for fault in "${faults[@]}"; do
    sql=${fault%%|*}
    message=${fault#*|}
    cp "$msi" "$work/faulty.msi"
    IFS=';' read -ra statements <<<"$sql"
    made=1
    for statement in "${statements[@]}"; do
        (cd "$work" && msibuild faulty.msi -q "${statement# }") >"$work/msibuild" 2>&1 || made=0
    done
    [ $made = 1 ] || {
        echo "FAIL: the fault [$sql] could not be made: $(cat "$work/msibuild")"
        failures=$((failures + 1))
        continue
    }
    status=0
    bash "$check" "$work/faulty.msi" "$wxs" >"$work/out" 2>&1 || status=$?
    if [ $status != 1 ] || ! grep -Eq "^FAIL: .*$message" "$work/out"; then
        echo "FAIL: [$sql] ended the check with status $status, without [$message]:"
        sed 's/^/    /' "$work/out"
        failures=$((failures + 1))
    else
        echo "caught [$sql]: $(grep -Em1 "^FAIL: .*$message" "$work/out")"
    fi
done
if [ $failures -gt 0 ]; then
    echo "$failures fault(s) not caught"
    exit 1
fi
echo "all ${#faults[@]} faults caught"
