#!/usr/bin/env bash
# Measures cindervale-words against two yardsticks on the 256 MB mixed test file, side by side
# in one run, with the file in page cache:
#   - the same job done by tr:   at most half its wall time
#   - dd reading the file whole: at most 3 times its wall time
# and its peak memory: under 2.5 times the file's size.
#
# usage: scripts/measure-words.sh [BUILD_DIR]      (default: build beside this folder)
# environment: CINDERVALE_MIXED_FILE (default /tmp/cindervale-mixed-256.bin, made when missing),
#              RUNS (rounds, default 5; each program's median round counts)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=measure-common.sh
source "$repo/scripts/measure-common.sh"
build=${1:-$repo/build}
words=$build/bin/cindervale-words
make_mixed=$build/bin/cindervale-make-mixed
file=${CINDERVALE_MIXED_FILE:-/tmp/cindervale-mixed-256.bin}
runs=${RUNS:-5}

for program in "$words" "$make_mixed"; do
    if [[ ! -x $program ]]; then
        echo "measure-words: $program is missing; build the targets cindervale-words and cindervale-make-mixed" >&2
        exit 2
    fi
done
if [[ ! -f $file ]]; then
    echo "making $file (256 MiB)"
    "$make_mixed" "$file" 256
fi
size=$(stat -c %s "$file")
cat "$file" > /dev/null # into page cache

run_words() { "$words" "$file" > /dev/null; }
run_tr() { LC_ALL=C tr -cd 'A-Za-z0-9 ' < "$file" | tr -s ' ' | tr ' ' '\n' > /dev/null; }
run_dd() { dd if="$file" of=/dev/null bs=256M status=none; }


declare -a t_words t_tr t_dd
for ((round = 0; round < runs; round++)); do
    t_words+=("$(wall_ns run_words)")
    t_tr+=("$(wall_ns run_tr)")
    t_dd+=("$(wall_ns run_dd)")
done
m_words=$(printf '%s\n' "${t_words[@]}" | median)
m_tr=$(printf '%s\n' "${t_tr[@]}" | median)
m_dd=$(printf '%s\n' "${t_dd[@]}" | median)

rss_kb=$(/usr/bin/time -v "$words" "$file" 2>&1 > /dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }')


r_tr=$(ratio "$m_words" "$m_tr")
r_dd=$(ratio "$m_words" "$m_dd")
r_rss=$(ratio "$((rss_kb * 1024))" "$size")

printf 'file: %s (%d bytes), %d rounds, medians:\n' "$file" "$size" "$runs"
printf '  cindervale-words  %8.1f ms\n' "$(ratio "$m_words" 1000000)"
printf '  tr pipeline       %8.1f ms\n' "$(ratio "$m_tr" 1000000)"
printf '  dd bs=256M        %8.1f ms\n' "$(ratio "$m_dd" 1000000)"
printf '  peak RSS          %8d KiB\n' "$rss_kb"
printf 'words / tr   = %s  (bar 0.5)  %s\n' "$r_tr" "$(verdict "$r_tr" 0.5)"
printf 'words / dd   = %s  (bar 3)    %s\n' "$r_dd" "$(verdict "$r_dd" 3)"
printf 'RSS / size   = %s  (bar 2.5)  %s\n' "$r_rss" "$(verdict "$r_rss" 2.5)"

for r in "$r_tr:0.5" "$r_dd:3" "$r_rss:2.5"; do
    [[ $(verdict "${r%%:*}" "${r##*:}") == ok ]] || exit 1
done
