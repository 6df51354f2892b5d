# Shared by the measure-*.sh scripts (sourced, not run).

# Wall time of one command line, in nanoseconds.
wall_ns() {
    local start end
    start=$(date +%s%N)
    "$@"
    end=$(date +%s%N)
    echo $((end - start))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
verdict() { awk -v value="$1" -v bar="$2" 'BEGIN { print (value <= bar) ? "ok" : "MISSED" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# Times run_NAME for each NAME given, round by round in RUNS rounds (the programs side by side, so
# that a change of load touches them alike), and sets m_NAME to its median, in nanoseconds.
# usage: side_by_side RUNS NAME...
side_by_side() {
    local rounds=$1 name round
    shift
    local -A times=()
    for ((round = 0; round < rounds; round++)); do
        for name in "$@"; do
            times[$name]+="$(wall_ns "run_$name") "
        done
    done
    for name in "$@"; do
        # shellcheck disable=SC2086 # the times split into lines
        printf -v "m_$name" '%s' "$(printf '%s\n' ${times[$name]} | median)"
    done
}
