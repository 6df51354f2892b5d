#!/usr/bin/env bash
# Measures "Start Recovering" in the real main window (cindervale-bench-window, offscreen) against
# dd reading the 256 MB mixed test file in 256 KiB pieces (the cost of reading it), side by side in
# one run, with the file in page cache; cindervale-words writing the same rows is shown beside them:
#   - the window's run, with and without "Show filename next to results": at most 6 times the wall
#     time of dd
#   - the results list: at most 16 bytes per row beyond the words' own characters
#
# usage: scripts/measure-window.sh [BUILD_DIR]      (default: build beside this folder)
# environment: CINDERVALE_MIXED_FILE (default /tmp/cindervale-mixed-256.bin, made when missing),
#              RUNS (rounds, default 7; each program's median round counts)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=measure-common.sh
source "$repo/scripts/measure-common.sh"
build=${1:-$repo/build}
words=$build/bin/cindervale-words
window=$build/bin/cindervale-bench-window
make_mixed=$build/bin/cindervale-make-mixed
file=${CINDERVALE_MIXED_FILE:-/tmp/cindervale-mixed-256.bin}
runs=${RUNS:-7}

for program in "$words" "$window" "$make_mixed"; do
    if [[ ! -x $program ]]; then
        echo "measure-window: $program is missing; build everything first" >&2
        exit 2
    fi
done
if [[ ! -f $file ]]; then
    echo "making $file (256 MiB)"
    "$make_mixed" "$file" 256
fi
cat "$file" > /dev/null # into page cache
export QT_QPA_PLATFORM=offscreen

run_words() { "$words" "$file" > /dev/null; }
run_dd() { dd if="$file" of=/dev/null bs=256K status=none; }
# The window's own line: seconds=... rows=... peak_rss_bytes=... word_bytes=... store_bytes=...
window_line() { "$window" "$file" "$@" 2> /dev/null | head -n 1; }
field() { tr ' ' '\n' <<< "$1" | awk -F= -v key="$2" '$1 == key { print $2 }'; }
to_ns() { awk -v s="$1" 'BEGIN { printf "%d", s * 1e9 }'; }

load_before=$(cut -d' ' -f1 /proc/loadavg)
declare -a t_words t_dd t_plain t_named
line_plain='' line_named=''
for ((round = 0; round < runs; round++)); do
    t_words+=("$(wall_ns run_words)")
    t_dd+=("$(wall_ns run_dd)")
    line_plain=$(window_line)
    t_plain+=("$(to_ns "$(field "$line_plain" seconds)")")
    line_named=$(window_line --show-filename)
    t_named+=("$(to_ns "$(field "$line_named" seconds)")")
done
m_words=$(printf '%s\n' "${t_words[@]}" | median)
m_dd=$(printf '%s\n' "${t_dd[@]}" | median)
m_plain=$(printf '%s\n' "${t_plain[@]}" | median)
m_named=$(printf '%s\n' "${t_named[@]}" | median)

per_row() { awk -v s="$(field "$1" store_bytes)" -v w="$(field "$1" word_bytes)" -v r="$(field "$1" rows)" \
    'BEGIN { printf "%.2f", (s - w) / r }'; }

r_plain=$(ratio "$m_plain" "$m_dd")
r_named=$(ratio "$m_named" "$m_dd")
b_plain=$(per_row "$line_plain")
b_named=$(per_row "$line_named")

# Other programs on the machine slow every figure; the load says how much the run shared it.
printf 'file: %s, %d rounds, medians; load average %s before, %s after:\n' "$file" "$runs" "$load_before" \
    "$(cut -d' ' -f1 /proc/loadavg)"
printf '  dd bs=256K                    %8.1f ms\n' "$(ratio "$m_dd" 1000000)"
printf '  cindervale-words              %8.1f ms\n' "$(ratio "$m_words" 1000000)"
printf '  window                        %8.1f ms  (%s)\n' "$(ratio "$m_plain" 1000000)" "$line_plain"
printf '  window, filename shown        %8.1f ms  (%s)\n' "$(ratio "$m_named" 1000000)" "$line_named"
printf 'window / dd              = %s  (bar 6)   %s\n' "$r_plain" "$(verdict "$r_plain" 6)"
printf 'window named / dd        = %s  (bar 6)   %s\n' "$r_named" "$(verdict "$r_named" 6)"
printf 'bytes per row            = %s  (bar 16)  %s\n' "$b_plain" "$(verdict "$b_plain" 16)"
printf 'bytes per row, named     = %s  (bar 16)  %s\n' "$b_named" "$(verdict "$b_named" 16)"

for r in "$r_plain:6" "$r_named:6" "$b_plain:16" "$b_named:16"; do
    [[ $(verdict "${r%%:*}" "${r##*:}") == ok ]] || exit 1
done
