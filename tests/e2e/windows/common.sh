# shellcheck shell=bash
# Sourced by the Windows end-to-end tests: the Linux tests' display, waits and
# xdotool input (../common.sh), with the Windows tool run under Wine in the
# build's private prefix, and our inspector reading its controls.
#   SCRIPT WINE-RUN STATE-DIR ARCH TOOL INSPECTOR [ARGS...]
# WINE-RUN is tests/support/wine-run.sh: it knows the prefix (STATE-DIR/prefix,
# made by the windows.prefix test) and reports a 32-bit run skipped (77)
# where this machine cannot run 32-bit code.

wine_run=$1 wine_state=$2 wine_arch=$3 tool=$4 inspector=$5
shift 5
source "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

export WINEPREFIX=$wine_state/prefix
# shellcheck source=../../../scripts/lib/wine-prefix.sh
source "$e2e_dir/../../scripts/lib/wine-prefix.sh"
[ -n "$wineserver" ] || fail "wineserver is missing"

# shellcheck disable=SC2034 # used by the scripts that source this
readonly CAPTION='KELVARO   Lecture  &  Ecriture  des Cartes à puces I2C  '

# Nothing of this test's Wine outlives it, and the next test's Wine starts
# afresh on its own display (a wineserver keeps the display it started with).
end_wine() {
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
}
windows_cleanup() {
    local status=$?
    set +e
    end_wine
    # cleanup reads the test's status from $?.
    (exit "$status")
    cleanup
}
trap windows_cleanup EXIT

wine_path() { # UNIX-PATH: the same file as Wine's Z: drive names it
    local path=${1//\//\\}
    printf 'Z:%s\n' "$path"
}

# Runs the inspector on the window whose caption starts with PREFIX; its
# output in $work/inspect, the status returned.
inspect() { # PREFIX
    "$wine_run" "$wine_state" "$wine_arch" "$inspector" --prefix "$1" >"$work/inspect" 2>&1
}

inspected() { # PREFIX: as inspect, failing the test when there is no such window
    inspect "$1" || fail "the inspector found no window /$1/: $(cat "$work/inspect")"
}

# Fails unless the last inspection has a line matching the whole of REGEX.
expect_line() { # REGEX [WHAT]
    grep -Eqx -- "$1" "$work/inspect" ||
        fail "${2:-no line /$1/} in what the inspector saw:"$'\n'"$(cat "$work/inspect")"
}

# The control holding the keyboard focus, as CLASS "TEXT" at X,Y.
focused() {
    awk '$5 == "focus" {print $1, $2}' "$work/inspect"
}

# Clicks the middle of the control whose text is TEXT, in the window
# inspected last: its screen position is the client area's plus its own.
click_control() { # TEXT
    local origin_x='' origin_y='' x='' y='' w='' h=''
    read -r origin_x origin_y < <(sed -nE 's/^window ".*" .* at ([0-9-]+),([0-9-]+) (visible|hidden)$/\1 \2/p' "$work/inspect") || true
    read -r x y w h < <(grep -F " \"$1\"" "$work/inspect" | sed -nE 's/^[^ ]+ ([0-9-]+),([0-9-]+) ([0-9]+)x([0-9]+) .*/\1 \2 \3 \4/p' | head -n 1) || true
    if [ -z "$origin_x" ] || [ -z "$x" ]; then
        fail "no control \"$1\" to click in:"$'\n'"$(cat "$work/inspect")"
    fi
    xdotool mousemove --sync $((origin_x + x + w / 2)) $((origin_y + y + h / 2)) click 1
}

# Starts the tool under Wine: the runner's status is the tool's.
start_windows_tool() { # [NAME=VALUE...]
    start_tool "$@" "$wine_run" "$wine_state" "$wine_arch" "$tool"
}

# The display first, then a first Wine program on it: the inspector, with no
# window to find. Its runner also says whether this build can run here.
start_wine() {
    local status=0
    end_wine
    start_display
    "$wine_run" "$wine_state" "$wine_arch" "$inspector" --prefix "no window has this caption" \
        >"$work/probe" 2>&1 || status=$?
    if [ "$status" = 77 ]; then
        cat "$work/probe"
        exit 77
    fi
    [ "$status" = 1 ] || fail "the inspector could not run under Wine (status $status): $(cat "$work/probe")"
}

# Dismisses COUNT "Erreur" boxes with Return, checking each is the system's
# box with our text (TEXTS, one per box, in order) and no caption of our own,
# and when asked (BEFORE-MAIN) that the main window is not yet on screen.
dismiss_error_boxes() { # before-main|after-main TEXT...
    local when=$1 box n=0 text
    shift
    for text in "$@"; do
        n=$((n + 1))
        box=$(wait_window "$BOX")
        if [ "$when" = before-main ] && [ -n "$(visible "$MAIN_WINDOW")" ]; then
            fail "box $n is up while the main window is already on screen"
        fi
        inspected Erreur
        expect_line 'window "Erreur" .* visible' "box $n: no caption \"Erreur\""
        expect_line "Static .* \"$text\"" "box $n: no text \"$text\""
        expect_line 'Button .* enabled (focus|-) "OK"' "box $n: no OK button"
        expect_line 'Button .* enabled (focus|-) "Annuler"' "box $n: no Annuler button"
        press "$box" Return
        wait_gone "$box"
    done
}
