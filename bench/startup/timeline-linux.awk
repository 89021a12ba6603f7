# One run's start-up timeline on Linux, from the marks timeline_preload.c
# wrote and first_frame's line (given first), as one line of STAGE=MS, each
# stage's milliseconds from the program's start, and the X replies it
# waited for until the window was shown.
#
#   awk -f timeline.awk -f timeline-linux.awk FIRST-FRAME-LINE.txt MARKS.txt
{
    ms = $1 - run["start_ms"]
    thread = $2
    what = $3
    if (what == "main") mainAt = ms # the last: a launcher before it marks too
    else if (what == "toolkit") at("toolkit", ms)
    else if (what == "caption") at("form", ms)
    else if (what == "dlopen" && "form" in out) at("built", ms) # the toolkit's own come before
    else if (what == "bound") { at("library", ms); bound = ms }
    else if (what == "text") at("card", ms)
    else if (what == "shown" && !("loop" in out)) { shown = ms; replies = $NF }
    else if (what == "loop") {
        # The window's own show is the last before the loop: its
        # controls' come first.
        at("shown", shown)
        sub("replies=", "", replies)
        at("x_replies", replies)
        at("loop", ms)
    }
    else if (what == "paint-image") painted = ms
    else if (what == "jpeg-done") at("jpeg", ms)
    else if (what == "thread-start" && $4 == "std") stdThreads[thread] = ++stdCount
    else if (what == "thread-end" && stdThreads[thread] == 1) at("fonts", ms)
    else if (what == "thread-end" && stdThreads[thread] > 1) rendered = ms
    else if (what == "join" && thread == 0) joinStart = ms
    else if (what == "joined" && thread == 0 && !("join_wait" in out)) at("join_wait", ms - joinStart)
}
END {
    if (mainAt != "") at("main", mainAt)
    if (bound != "") at("bound", bound)
    if (rendered != "") at("rendered", rendered)
    if (painted != "") at("painted", painted)
    at("mapped", run["map_ms"])
    at("frame", run["frame_ms"])
    print_stages("x_replies")
}
