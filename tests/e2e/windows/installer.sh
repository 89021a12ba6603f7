#!/usr/bin/env bash
# The installer under Wine, as an administrator would use it, quietly:
#   - installed as it comes: the tool and LISEZMOI.txt under Program Files,
#     no ACSR2032.DLL beside the tool, the Start-menu shortcut, and the entry
#     in the installed programs with the version;
#   - with the simulated reader added (ADDLOCAL=Simulateur), the tool started
#     from the installed folder shows the card's 1234 and quits with status 0;
#   - adding the PC/SC reader as well is refused: it is the same file;
#   - uninstalled: every file, shortcut and registry key it made is gone.
#   installer.sh WINE-RUN STATE-DIR ARCH TOOL INSPECTOR MSI
set -euo pipefail
source "$(dirname "$0")/common.sh"
msi=$1
[ -f "$msi" ] || fail "no installer $msi"
command -v msiinfo >/dev/null || fail "msiinfo is missing (scripts/install-deps.sh installs it)"
built=$(dirname "$tool")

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
uninstall_key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product_code"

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
# A 32-bit package's entry may be in the 32-bit programs' part of the registry.
wine reg query "$uninstall_key" || wine reg query "${uninstall_key/\\Software\\/\\Software\\Wow6432Node\\}" ||
    fail "no entry in the installed programs ($uninstall_key)"
grep -Eq "DisplayName +REG_SZ +Quorvaine\\s*$" "$work/wine" || fail "the installed programs' entry is not named Quorvaine: $(cat "$work/wine")"
grep -Eq "DisplayVersion +REG_SZ +$version\\s*$" "$work/wine" || fail "the installed programs' entry has not the version $version: $(cat "$work/wine")"
echo "PASS: installed in ${folder#"$drive/"}, shortcut $shortcut, entry $product_code $version"

# ---- The simulated reader added, the tool run from the installed folder ----
msiexec /i "$(wine_path "$msi")" ADDLOCAL=Simulateur || fail "adding the simulated reader ended with status $?: $(cat "$work/wine")"
cmp -s "$folder/ACSR2032.DLL" "$built/ACSR2032.DLL" || fail "the simulated reader is not beside the installed tool"
msiexec /i "$(wine_path "$msi")" ADDLOCAL=PCSC && fail "adding the PC/SC reader beside the simulated one was not refused"
cmp -s "$folder/ACSR2032.DLL" "$built/ACSR2032.DLL" || fail "the refused install changed ACSR2032.DLL"

tool=$(wine_path "$folder/quorvaine.exe")
start_windows_tool SIMREADER_STATE_FILE="$(wine_path "$work/card")"
window=$(wait_window "$MAIN_WINDOW")
inspected KELVARO
expect_line 'Edit 24,258 97x21 disabled - "1234"' "the installed tool does not show the card's 1234"
click_control Quitter
expect_exit_zero "Quitter in the installed tool"
echo "PASS: the installed tool with the simulated reader showed 1234 and quit with status 0"

# ---- Uninstalled ----
msiexec /x "$(wine_path "$msi")" || fail "the quiet uninstall ended with status $?: $(cat "$work/wine")"
snapshot after
if ! diff "$work/before.files" "$work/after.files" >"$work/files.diff"; then
    fail "the uninstall left files behind or took some away:"$'\n'"$(cat "$work/files.diff")"
fi
# The installer's own empty containers stay, as they do on Windows.
installer_keys='^\[HKEY_LOCAL_MACHINE\\Software\\(Classes\\Installer(\\(Features|Products|UpgradeCodes))?|Microsoft\\Windows\\CurrentVersion\\Installer\\(UpgradeCodes|UserData(\\S-1-5-18(\\(Components|Products))?)?))\]$'
diff "$work/before.reg" "$work/after.reg" | sed -n 's/^[<>] //p' | grep -v '^$' |
    grep -Ev "$installer_keys" >"$work/reg.diff" || true
[ ! -s "$work/reg.diff" ] || fail "the uninstall left registry keys or values behind:"$'\n'"$(cat "$work/reg.diff")"
grep -Fiq -- "$product_code" "$work/after.reg" && fail "the registry still names $product_code"
echo "PASS: the uninstall left nothing behind"
