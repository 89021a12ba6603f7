# The start-up benchmarks' figures, sourced by startup.sh and
# startup-windows.sh: the medians of the runs of the tool against the bare
# window's, each metric a line, and their ratios in the array `ratio`.

field() { # FILE NAME: the values of NAME=, one a line
    sed -n "s/.*\\b$2=\\([0-9.-]*\\).*/\\1/p" "$1"
}
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
range() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s-%s", lo, hi }'; }

declare -A ratio
compare_runs() { # BARE.txt TOOL.txt BARE-HEADING TOOL-HEADING WIDTH
    local bare=$1 tool=$2 width=$5 metric b t
    printf "\n%-10s %${width}s %${width}s %8s\n" "median" "$3" "$4" "ratio"
    for metric in frame_ms map_ms cpu_ms hwm_kb; do
        b=$(field "$bare" $metric | median)
        t=$(field "$tool" $metric | median)
        ratio[$metric]=$(awk -v t="$t" -v b="$b" 'BEGIN { printf "%.3f", t / b }')
        printf "%-10s %${width}s %${width}s %8s\n" "$metric" \
            "$b ($(field "$bare" $metric | range))" \
            "$t ($(field "$tool" $metric | range))" "${ratio[$metric]}"
    done
}

# The start-up timeline: each run a line of STAGE=MS (milliseconds from the
# program's start), a stage left out where that program has none. Prints
# the median of each stage over the runs, for the bare window and the tool,
# in the order given.
timeline_table() { # BARE.txt TOOL.txt WIDTH STAGE:LABEL...
    local bare=$1 tool=$2 width=$3 stage label b t
    shift 3
    printf "\n%-44s %${width}s %${width}s\n" "stage (median ms from the start)" "bare window" "tool"
    for pair in "$@"; do
        stage=${pair%%:*}
        label=${pair#*:}
        b=$(field "$bare" "$stage" | median)
        t=$(field "$tool" "$stage" | median)
        printf "%-44s %${width}s %${width}s\n" "$label" "${b:--}" "${t:--}"
    done
}
