# One run's start-up timeline under Wine, from the program's trace (given
# second: WINEDEBUG=+pid,+timestamp,+relay,+loaddll with the relayed
# functions that startup-windows.sh names) and first_frame's line (given
# first), as one line of STAGE=MS, each stage's milliseconds from the
# program's start. Wine stamps its trace with its tick count, the raw
# monotonic clock in milliseconds; first_frame gives the start on it. The
# trace also holds the lines of Wine's helpers that the program started (its
# desktop, when none was running): only the program's own are read, and
# the helpers' start is counted.
#
#   awk -f timeline.awk -f timeline-wine.awk FIRST-FRAME-LINE.txt TRACE.txt
# Lines are TICKS:PID:TID:TEXT, TICKS as seconds.milliseconds of the tick
# count, which wraps every 2^32 ms; the start is taken on the same wrap.
{
    split($0, field, ":")
    if (field[1] !~ /^ *[0-9]+\.[0-9]+$/)
        next
    ms = field[1] * 1000 - run["start_raw_ms"] % 4294967296
    pid = field[2]
    tid = field[3]
    text = substr($0, length(field[1]) + length(pid) + length(tid) + 4)
}
program == "" && text ~ /loaddll.*Loaded L".*\.exe" at .*: native/ { program = pid; mainThread = tid }
pid != program {
    if (text ~ /loaddll.*Loaded L".*explorer\.exe"/)
        ++desktops
    next
}
text ~ /Loaded L".*winex11\.drv"/ { at("display", ms) }
text ~ /^Starting thread proc/ && tid == mainThread { at("main", ms) } # its entry point
# The tool's first window, hidden, is its application window: the first
# window of a process also brings up its connection to the display, which
# the bare window pays in making its only window.
text ~ /^Call user32\.CreateWindowExW\([^,]*,[^,]* L"QuorvaineApplication"/ { at("application", ms) }
text ~ /^Ret  user32\.CreateWindowExW\(/ && tid == mainThread { at("window", ms) }
text ~ /^Call user32\.CreateWindowExW\([^,]*,[^,]* L"(QuorvaineForm|BareWindow)"/ { at("form", ms) }
text ~ /^Call .*LoadLibraryExW\(.*ACSR2032/ { at("built", ms); loading = 1 }
text ~ /^Ret  .*LoadLibraryExW\(/ && loading { at("library", ms); loading = 0 }
text ~ /^Call .*GetProcAddress\(.*"AC_/ { binding = 1 }
text ~ /^Ret  .*GetProcAddress\(/ && binding { bound = ms; binding = 0 }
text ~ /^Call user32\.SetWindowTextW\(/ && bound != "" { at("card", ms) }
# The pictures are rendered, through one walk over the form's windows,
# before it is shown.
text ~ /^Ret  user32\.EnumChildWindows\(/ && tid == mainThread { at("rendered", ms) }
text ~ /^Call user32\.UpdateWindow\(/ && tid == mainThread { at("shown", ms) }
text ~ /^Ret  gdi32\.SetDIBitsToDevice\(/ && !("updated" in out) { painted = ms }
text ~ /^Ret  user32\.UpdateWindow\(/ && tid == mainThread { at("updated", ms) }
text ~ /^Call user32\.GetMessageW\(/ && tid == mainThread { at("loop", ms) }
END {
    if (bound != "") at("bound", bound)
    if (painted != "") at("painted", painted)
    at("mapped", run["map_ms"])
    at("frame", run["frame_ms"])
    at("desktops", desktops + 0)
    print_stages("desktops")
}
