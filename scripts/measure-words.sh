#!/usr/bin/env bash
# Measures cindervale-words against two yardsticks on the 256 MB mixed test file, side by side
# in one run, with the file in page cache, writing to /dev/null:
#   - the same job done by tr:                   at most half its wall time
#   - dd reading the file in 256 KiB pieces:     at most 2.5 times its wall time
# and its peak memory: at most 64 MiB, whatever the file's size (it reads in pieces).
# With SMALL_FILES=1 also a folder of 100,000 files of 1 to 8 KiB against
# `find ... -exec cat {} + | cat > /dev/null`: at most 1.2 times its wall time (slow to make).
#
# usage: scripts/measure-words.sh [BUILD_DIR]      (default: build beside this folder)
# environment: CINDERVALE_MIXED_FILE (default /tmp/cindervale-mixed-256.bin, made when missing),
#              RUNS (rounds, default 5; each program's median round counts),
#              SMALL_FILES=1, CINDERVALE_SMALL_DIR (default /tmp/cindervale-small-100k, made when
#              missing from the mixed file's bytes)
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
run_dd() { dd if="$file" of=/dev/null bs=256K status=none; }


side_by_side "$runs" words tr dd

rss_kb=$(/usr/bin/time -v "$words" "$file" 2>&1 > /dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }')


r_tr=$(ratio "$m_words" "$m_tr")
r_dd=$(ratio "$m_words" "$m_dd")
r_rss=$(ratio "$rss_kb" 1024)

printf 'file: %s (%d bytes), %d rounds, medians:\n' "$file" "$size" "$runs"
printf '  cindervale-words  %8.1f ms\n' "$(ratio "$m_words" 1000000)"
printf '  tr pipeline       %8.1f ms\n' "$(ratio "$m_tr" 1000000)"
printf '  dd bs=256K        %8.1f ms\n' "$(ratio "$m_dd" 1000000)"
printf '  peak RSS          %8d KiB\n' "$rss_kb"
printf 'words / tr   = %s  (bar 0.5)  %s\n' "$r_tr" "$(verdict "$r_tr" 0.5)"
printf 'words / dd   = %s  (bar 2.5)  %s\n' "$r_dd" "$(verdict "$r_dd" 2.5)"
printf 'peak RSS MiB = %s  (bar 64)   %s\n' "$r_rss" "$(verdict "$r_rss" 64)"
bars=("$r_tr:0.5" "$r_dd:2.5" "$r_rss:64")

if [[ ${SMALL_FILES:-0} == 1 ]]; then
    small=${CINDERVALE_SMALL_DIR:-/tmp/cindervale-small-100k}
    if [[ ! -d $small ]]; then
        echo "making $small (100,000 files of 1 to 8 KiB)"
        mkdir -p "$small.tmp"
        # Slices of the mixed file, 1000 files to a subfolder, sizes 1 to 8 KiB.
        for ((d = 0; d < 100; d++)); do
            mkdir -p "$small.tmp/$d"
            for ((i = 0; i < 1000; i++)); do
                n=$(((d * 1000 + i) % 8 + 1))
                echo "$d/$i $((n * 1024)) $(((d * 1000 + i) * 8))"
            done
        done | python3 -c '
import sys
src = open(sys.argv[1], "rb")
root = sys.argv[2]
for line in sys.stdin:
    name, size, at = line.split()
    src.seek(int(at) * 1024)
    with open(root + "/" + name, "wb") as out:
        out.write(src.read(int(size)))
' "$file" "$small.tmp"
        mv "$small.tmp" "$small"
    fi
    find "$small" -type f -exec cat {} + > /dev/null # into page cache
    run_words_small() { "$words" "$small" > /dev/null; }
    run_cat_small() { find "$small" -type f -exec cat {} + | cat > /dev/null; }
    side_by_side "$runs" words_small cat_small
    r_small=$(ratio "$m_words_small" "$m_cat_small")
    printf 'folder %s, 100,000 files, medians:\n' "$small"
    printf '  cindervale-words  %8.1f ms\n' "$(ratio "$m_words_small" 1000000)"
    printf '  find -exec cat    %8.1f ms\n' "$(ratio "$m_cat_small" 1000000)"
    printf 'words / cat  = %s  (bar 1.2)  %s\n' "$r_small" "$(verdict "$r_small" 1.2)"
    bars+=("$r_small:1.2")
fi

for r in "${bars[@]}"; do
    [[ $(verdict "${r%%:*}" "${r##*:}") == ok ]] || exit 1
done
