# shellcheck shell=bash
# Sourced: Wine's programs, and a Wine prefix ready for the tool, for the run
# command and the tests' runner under Wine.
#
#   wine64, wine32, wineserver
#       the 64-bit loader, the 32-bit one (installed only where 32-bit code
#       runs), and the server (empty when there is none)
#   make_wine_prefix LOG
#       makes $WINEPREFIX afresh, with the 64-bit Wine, for both
#       architectures; Wine's output goes to LOG. Returns non-zero if a step
#       failed.

wine64=/usr/lib/wine/wine64
# shellcheck disable=SC2034 # used by the scripts that source this
wine32=/usr/lib/wine/wine
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver) || wineserver=

make_wine_prefix() {
    local log=$1
    # Nothing left of an earlier prefix, nor its server.
    [ ! -d "$WINEPREFIX" ] || "$wineserver" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    # Made by the 64-bit Wine: where the 32-bit loader runs emulated (a kernel
    # that refuses 32-bit code), only the 32-bit programs themselves then are.
    # Without the .NET and HTML engines' installers the prefix is made in
    # seconds and with no prompt.
    { WINEDLLOVERRIDES="mscoree,mshtml=" "$wine64" wineboot -i &&
        # A crash ends the program instead of waiting in a dialog.
        "$wine64" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f &&
        # Wine draws the frames itself: no window manager is needed, and with
        # none, each closing message box would otherwise stall for two seconds.
        "$wine64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f &&
        # A new prefix lacks Wine's own fonts (the form's "MS Sans Serif" is
        # one of them): without them dialogs fall back to other faces and
        # labels clip.
        mkdir -p "$WINEPREFIX/drive_c/windows/Fonts" &&
        cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" &&
        # Everything written to disk before the prefix is used.
        "$wineserver" -w; } >"$log" 2>&1 </dev/null
}
