# shellcheck shell=bash
# Sourced: a virtual display of the caller's own, for the run command, the
# end-to-end tests and the start-up benchmarks.
#
#   start_virtual_display FOLDER [XVFB-OPTION...]
#       starts Xvfb on a free display number, 1024x768 in 24 bits, and waits
#       up to 10 s for it to take connections; exports DISPLAY. Its output
#       goes to FOLDER/xvfb.log. Returns 1 if Xvfb ended three times or gave
#       no number.
#   stop_virtual_display
#       ends it (TERM, then KILL two seconds later) and reaps it; does nothing
#       when there is none.
#
# virtual_display_pid holds Xvfb's process id while it runs.

virtual_display_pid=

# Running, and not merely waiting to be reaped.
virtual_display_running() {
    local stat
    stat=$(cat "/proc/$virtual_display_pid/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [ "${stat%% *}" != Z ]
}

start_virtual_display() {
    local folder=$1 try i
    shift
    # Xvfb writes the number it picked to descriptor 3 once it is ready. Two
    # servers starting at once can race for one number, and the loser ends
    # ("server already running"): a few more tries pick another.
    # -noreset: a display resetting as its last client leaves could turn away
    # a program connecting at that moment.
    for ((try = 0; try < 3; try++)); do
        Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset "$@" 3>"$folder/display" \
            >"$folder/xvfb.log" 2>&1 &
        virtual_display_pid=$!
        for ((i = 0; i < 200; i++)); do
            if grep -qx '[0-9][0-9]*' "$folder/display" 2>/dev/null; then
                DISPLAY=":$(cat "$folder/display")"
                export DISPLAY
                return 0
            fi
            virtual_display_running || break
            sleep 0.05
        done
        # Still running after 10 s: it will not give a number; do not wait again.
        virtual_display_running && return 1
        wait "$virtual_display_pid" 2>/dev/null || true
        virtual_display_pid=
    done
    return 1
}

stop_virtual_display() {
    local i
    [ -n "$virtual_display_pid" ] || return 0
    kill -TERM "$virtual_display_pid" 2>/dev/null || true
    for ((i = 0; i < 40; i++)); do
        virtual_display_running || break
        sleep 0.05
    done
    kill -KILL "$virtual_display_pid" 2>/dev/null || true
    wait "$virtual_display_pid" 2>/dev/null || true
    virtual_display_pid=
}
