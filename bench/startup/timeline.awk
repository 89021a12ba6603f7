# What both start-up timelines share, given before timeline-linux.awk or
# timeline-wine.awk: first_frame's line (the first file) read into run[],
# and each stage kept at its first time, in the order first reached.
FNR == NR {
    for (i = 1; i <= NF; ++i) {
        split($i, pair, "=")
        run[pair[1]] = pair[2]
    }
    next
}
function at(stage, ms) { if (!(stage in out)) { out[stage] = ms; order[++count] = stage } }
# Prints the stages as one line of STAGE=MS, COUNTED (a stage counted, not
# timed) as a whole number.
function print_stages(counted,    i, line) {
    line = ""
    for (i = 1; i <= count; ++i)
        line = line (i > 1 ? " " : "") order[i] "=" sprintf(order[i] == counted ? "%d" : "%.1f", out[order[i]])
    print line
}
