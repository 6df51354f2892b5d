#!/usr/bin/env bash
# Times cindervale-words on crafted files (tools/make-crafted.py) and on inputs that try to make
# its memory grow, and prints each one's wall time, processor time, peak memory, exit status and
# output size. None of them may crash, take time in the square of its size or hold its input.
#
# usage: scripts/measure-crafted.sh [BUILD_DIR]     (default: build beside this folder)
# environment: CINDERVALE_CRAFTED_DIR (default /tmp/cindervale-crafted, made when missing)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
words=$build/bin/cindervale-words
dir=${CINDERVALE_CRAFTED_DIR:-/tmp/cindervale-crafted}
if [[ ! -x $words ]]; then
    echo "measure-crafted: $words is missing; build the target cindervale-words" >&2
    exit 2
fi
mkdir -p "$dir"
if [[ ! -f $dir/nested-40.xlsx ]]; then
    echo "making the crafted files in $dir"
    python3 "$repo/tools/make-crafted.py" "$dir"
fi
[[ -f $dir/sst-trials-1mb.xls ]] || python3 "$repo/tools/make-crafted.py" "$dir" sst-trials-1mb.xls
[[ -f $dir/word-500mb.txt ]] || head -c 500M /dev/zero | tr '\0' a >"$dir/word-500mb.txt"
[[ -f $dir/text-1gib.txt ]] || { yes 'lorem ipsum dolor sit amet' | head -c 1G >"$dir/text-1gib.txt" || true; }

out=$(mktemp)
timing=$(mktemp)
trap 'rm -f "$out" "$timing"' EXIT
printf '%-40s %8s %8s %10s %8s %12s\n' case "wall s" "cpu s" "peak MiB" status "out bytes"
# measure NAME COMMAND...: runs the command for at most 120 s and prints its figures; the status
# is the exit status, "sigN" for a signal, or 124 when the time ran out.
measure() {
    local name=$1 status wall user system peak
    shift
    /usr/bin/time -o "$timing" -f '%e %U %S %M %x' timeout -s KILL 120 "$@" >"$out" 2>/dev/null || true
    read -r wall user system peak status < <(tail -n 1 "$timing")
    if grep -q 'terminated by signal' "$timing"; then
        status=sig$(grep -o 'signal [0-9]*' "$timing" | cut -d' ' -f2)
    fi
    printf '%-40s %8s %8s %10s %8s %12s\n' "$name" "$wall" \
        "$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')" \
        "$(awk -v k="$peak" 'BEGIN { printf "%.0f", k / 1024 }')" "$status" "$(stat -c %s "$out")"
}
utf16_pipe() { { printf '\xff\xfe'; head -c 1G /dev/zero | tr '\0' a; } | "$words" -q -; }
zero_unpack() { timeout 10 "$words" -q -u - </dev/zero; }

for file in small-4096-1024.xls small-4096-2048.xls small-4096-4095.xls stored-headers-4mb.zip \
    inflating-1gb.xlsx inflating-1gb-badcrc.xlsx nested-40.xlsx sst-trials-1mb.xls; do
    measure "-u $file" "$words" -q -u "$dir/$file"
done
measure "UTF-16 pipe of 1 GiB" bash -c "$(declare -f utf16_pipe); words=$words; utf16_pipe"
measure "-u - < /dev/zero (10 s)" bash -c "$(declare -f zero_unpack); words=$words; zero_unpack"
measure "-n 600000000, one word of 500 MB" "$words" -q -n 600000000 "$dir/word-500mb.txt"
measure "-u, 1 GiB of text" "$words" -q -u "$dir/text-1gib.txt"
measure "raw, 1 GiB of text" "$words" -q "$dir/text-1gib.txt"
