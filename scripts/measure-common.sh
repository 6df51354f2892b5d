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
