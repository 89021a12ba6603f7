#!/usr/bin/env bash
# The installer under Wine, as an administrator would use it, quietly:
#   - installed as it comes: the tool and LISEZMOI.txt under Program Files,
#     no ACSR2032.DLL beside the tool, the Start-menu shortcut, and the entry
#     in the installed programs with the version;
#   - with the simulated reader added (ADDLOCAL=Simulateur), the tool started
#     from the installed folder shows the card's 1234 and quits with status 0;
#   - adding the PC/SC reader as well is refused: both would be the one file
#     beside the tool;
#   - switched to the PC/SC reader in one command (ADDLOCAL=PCSC
#     REMOVE=Simulateur): the PC/SC library beside the tool, the rest intact;
#   - repaired (msiexec /fa) after the tool and the reader beside it were
#     deleted: both back;
#   - uninstalled: every file, shortcut and registry key it made is gone;
#   - for each reader, the previous version (this build's installer made
#     again with a lower version) installed with that reader, then this one
#     with no feature named: one entry, this version, the same reader beside
#     the tool; uninstalled, nothing left.
#   installer.sh WINE-RUN STATE-DIR ARCH TOOL INSPECTOR MSI
set -euo pipefail
source "$(dirname "$0")/common.sh"
msi=$1
[ -f "$msi" ] || fail "no installer $msi"
command -v msiinfo >/dev/null || fail "msiinfo is missing (scripts/install-deps.sh installs it)"
built=$(dirname "$tool")
# The build that made the installer (BUILD/msi/NAME.msi), for its previous version.
build=$(cd "$(dirname "$msi")/.." && pwd)
[ -f "$build/CMakeCache.txt" ] || fail "no build folder above $msi"

# No Linux menu entries for the shortcut: Wine would write them in the home.
export WINEDLLOVERRIDES=winemenubuilder.exe=d
drive=$WINEPREFIX/drive_c

# The installer service and the registry tool run as on 64-bit Windows, as
# 64-bit programs for either architecture's installer; the 64-bit reg also
# sees the 32-bit programs' part of the registry.
wine() { # runs a Windows system program in the prefix; its output in $work/wine
    "$wine_run" "$wine_state" x64 "$@" >"$work/wine" 2>&1
}
msiexec() { # ARGS...: the status of msiexec
    wine msiexec "$@" /qn
}

product_code=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductCode" {print $2}')
version=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductVersion" {print $2}')
[ -n "$product_code" ] && [ -n "$version" ] || fail "no product code or version in $msi"
uninstall_key() { # PRODUCT-CODE
    printf '%s\n' "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$1"
}
# Its entry in the installed programs, in $work/wine; a 32-bit package's entry
# may be in the 32-bit programs' part of the registry.
entry() { # PRODUCT-CODE
    local key
    key=$(uninstall_key "$1")
    wine reg query "$key" || wine reg query "${key/\\Software\\/\\Software\\Wow6432Node\\}"
}

# What the prefix holds: every file and folder, and the registry's keys and
# values under Software (but Wine's own).
snapshot() { # NAME
    (cd "$drive" && find . -mindepth 1 | LC_ALL=C sort) >"$work/$1.files"
    : >"$work/$1.reg"
    local root
    for root in HKLM HKCU; do
        wine reg export "$root\\Software" "$work/export.reg" /y || fail "reg export $root: $(cat "$work/wine")"
        # Wine's own settings change whenever a program runs: left out.
        iconv -f UTF-16 -t UTF-8 "$work/export.reg" | tr -d '\r' |
            awk '/^\[/ { wine = ($0 ~ /^\[HKEY_[A-Z_]+\\Software\\Wine[\\\]]/) } !wine' >>"$work/$1.reg"
    done
}

start_wine
# Windows always has its installer's cache folder; Wine makes it at the first
# install. Its empty keys of the same kind are left out of the comparison below.
mkdir -p "$drive/windows/Installer"
snapshot before

# ---- Installed as it comes ----
msiexec /i "$(wine_path "$msi")" || fail "the quiet install ended with status $?: $(cat "$work/wine")"
if [ "$wine_arch" = x86 ] && [ -d "$drive/Program Files (x86)" ]; then
    folder="$drive/Program Files (x86)/Quorvaine"
else
    folder="$drive/Program Files/Quorvaine"
fi
[ -f "$folder/quorvaine.exe" ] || fail "no quorvaine.exe in $folder"
cmp -s "$folder/quorvaine.exe" "$built/quorvaine.exe" || fail "the installed quorvaine.exe is not the one built"
cmp -s "$folder/quorvaine-cli.exe" "$built/quorvaine-cli.exe" || fail "the installed quorvaine-cli.exe is not the one built"
[ -f "$folder/LISEZMOI.txt" ] || fail "no LISEZMOI.txt in $folder"
grep -q 'ADDLOCAL=' "$folder/LISEZMOI.txt" || fail "LISEZMOI.txt does not say how to choose a reader"
[ ! -e "$folder/ACSR2032.DLL" ] || fail "an ACSR2032.DLL is beside the tool by default"
# Per machine, the shortcut belongs in the common Start menu; Wine's installer
# puts it in the user's.
shortcut=$(cd "$drive" && find ProgramData/Microsoft/Windows/'Start Menu'/Programs \
    users/*/AppData/Roaming/Microsoft/Windows/'Start Menu'/Programs -name Quorvaine.lnk 2>/dev/null | head -n 1)
[ -n "$shortcut" ] || fail "no Start-menu shortcut Quorvaine.lnk"
grep -qa 'quorvaine.exe' "$drive/$shortcut" || fail "the shortcut does not lead to quorvaine.exe"
entry "$product_code" || fail "no entry in the installed programs ($(uninstall_key "$product_code"))"
grep -Eq "DisplayName +REG_SZ +Quorvaine\\s*$" "$work/wine" || fail "the installed programs' entry is not named Quorvaine: $(cat "$work/wine")"
grep -Eq "DisplayVersion +REG_SZ +$version\\s*$" "$work/wine" || fail "the installed programs' entry has not the version $version: $(cat "$work/wine")"
# Its help and information links lead to the installed LISEZMOI.txt.
windows_folder="C:\\${folder#"$drive/"}"
windows_folder=${windows_folder//\//\\}
for value in HelpLink URLInfoAbout; do
    link=$(tr -d '\r' <"$work/wine" | sed -n "s/^ *$value  *REG_SZ  *//p")
    [ "$link" = "$windows_folder\\LISEZMOI.txt" ] ||
        fail "the installed programs' entry's $value is [$link], not $windows_folder\\LISEZMOI.txt"
done
echo "PASS: installed in ${folder#"$drive/"}, shortcut $shortcut, entry $product_code $version"

# The product's own files, which no choice of reader changes: the tool, its
# command line, LISEZMOI.txt and the shortcut.
expect_product() { # WHAT
    cmp -s "$folder/quorvaine.exe" "$built/quorvaine.exe" || fail "$1: the installed quorvaine.exe is not the one built"
    cmp -s "$folder/quorvaine-cli.exe" "$built/quorvaine-cli.exe" || fail "$1: the installed quorvaine-cli.exe is not the one built"
    [ -f "$folder/LISEZMOI.txt" ] || fail "$1: no LISEZMOI.txt in $folder"
    [ -f "$drive/$shortcut" ] || fail "$1: the Start-menu shortcut is gone"
}
# The reader library beside the installed tool, by feature.
declare -A library=([Simulateur]="$built/ACSR2032.DLL" [PCSC]="$built/pcsc/ACSR2032.DLL")
expect_reader() { # FEATURE WHAT
    cmp -s "$folder/ACSR2032.DLL" "${library[$1]}" || fail "$2: the $1 reader library is not beside the installed tool"
}

# ---- The simulated reader added, the tool run from the installed folder ----
msiexec /i "$(wine_path "$msi")" ADDLOCAL=Simulateur || fail "adding the simulated reader ended with status $?: $(cat "$work/wine")"
expect_reader Simulateur "with the simulated reader added"
msiexec /i "$(wine_path "$msi")" ADDLOCAL=PCSC && fail "adding the PC/SC reader beside the simulated one was not refused"
expect_reader Simulateur "after the refused install"
[ ! -e "$folder/readers/pcsc/ACSR2032.DLL" ] || fail "the refused install installed the PC/SC reader"

tool=$(wine_path "$folder/quorvaine.exe")
start_windows_tool SIMREADER_STATE_FILE="$(wine_path "$work/card")"
window=$(wait_window "$MAIN_WINDOW")
inspected KELVARO
expect_line 'Edit 24,258 97x21 disabled - "1234"' "the installed tool does not show the card's 1234"
click_control Quitter
expect_exit_zero "Quitter in the installed tool"
echo "PASS: the installed tool with the simulated reader showed 1234 and quit with status 0"

# ---- Switched to the other reader in one command ----
msiexec /i "$(wine_path "$msi")" ADDLOCAL=PCSC REMOVE=Simulateur ||
    fail "switching to the PC/SC reader in one command ended with status $?: $(cat "$work/wine")"
expect_reader PCSC "after the switch"
expect_product "after the switch"
[ ! -e "$folder/readers/simulator" ] || fail "the switch left the simulated reader's folder"
entry "$product_code" || fail "after the switch, no entry in the installed programs"
echo "PASS: ADDLOCAL=PCSC REMOVE=Simulateur put the PC/SC reader beside the tool and kept the rest"

# ---- Repaired ----
# What msiexec /fa does (every file again, the registry and the shortcuts),
# spelt out: Wine's msiexec takes no product code after /f ("not implemented").
rm "$folder/quorvaine.exe" "$folder/ACSR2032.DLL"
msiexec /i "$(wine_path "$msi")" REINSTALL=ALL REINSTALLMODE=amus || fail "the repair ended with status $?: $(cat "$work/wine")"
expect_product "after the repair"
expect_reader PCSC "after the repair"
echo "PASS: the repair brought back the deleted tool and reader library"

# ---- Uninstalled ----
expect_nothing_left() { # WHAT
    snapshot after
    if ! diff "$work/before.files" "$work/after.files" >"$work/files.diff"; then
        fail "$1 left files behind or took some away:"$'\n'"$(cat "$work/files.diff")"
    fi
    # The installer's own empty containers stay, as they do on Windows.
    local installer_keys='^\[HKEY_LOCAL_MACHINE\\Software\\(Classes\\Installer(\\(Features|Products|UpgradeCodes))?|Microsoft\\Windows\\CurrentVersion\\Installer\\(UpgradeCodes|UserData(\\S-1-5-18(\\(Components|Products))?)?))\]$'
    diff "$work/before.reg" "$work/after.reg" | sed -n 's/^[<>] //p' | grep -v '^$' |
        grep -Ev "$installer_keys" >"$work/reg.diff" || true
    [ ! -s "$work/reg.diff" ] || fail "$1 left registry keys or values behind:"$'\n'"$(cat "$work/reg.diff")"
}
msiexec /x "$(wine_path "$msi")" || fail "the quiet uninstall ended with status $?: $(cat "$work/wine")"
expect_nothing_left "the uninstall"
grep -Fiq -- "$product_code" "$work/after.reg" && fail "the registry still names $product_code"
echo "PASS: the uninstall left nothing behind"

# ---- Upgraded from the previous version, with each reader ----
previous_version=0.9.0
previous=$work/previous.msi
bash "$e2e_dir/../../scripts/make-msi.sh" "$wine_arch" "$previous_version" "$build" "$previous" >"$work/make-msi" 2>&1 ||
    fail "the previous version's installer was not made: $(cat "$work/make-msi")"
previous_code=$(msiinfo export "$previous" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductCode" {print $2}')
[ -n "$previous_code" ] && [ "$previous_code" != "$product_code" ] || fail "the previous version has no product code of its own"
for reader in Simulateur PCSC; do
    msiexec /i "$(wine_path "$previous")" ADDLOCAL=Programme,$reader ||
        fail "installing $previous_version with $reader ended with status $?: $(cat "$work/wine")"
    expect_reader $reader "$previous_version with $reader"
    msiexec /i "$(wine_path "$msi")" || fail "the upgrade from $previous_version with $reader ended with status $?: $(cat "$work/wine")"
    expect_product "after the upgrade from $previous_version with $reader"
    expect_reader $reader "after the upgrade from $previous_version with $reader"
    entry "$previous_code" && fail "after the upgrade, $previous_version is still in the installed programs"
    entry "$product_code" || fail "after the upgrade, $version is not in the installed programs"
    grep -Eq "DisplayVersion +REG_SZ +$version\\s*$" "$work/wine" || fail "after the upgrade, the entry has not the version $version"
    msiexec /x "$(wine_path "$msi")" || fail "uninstalling after the upgrade ended with status $?: $(cat "$work/wine")"
    expect_nothing_left "the uninstall after the upgrade with $reader"
    echo "PASS: the upgrade from $previous_version kept the $reader reader, one entry $version; uninstalled, nothing left"
done
