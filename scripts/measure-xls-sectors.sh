#!/usr/bin/env bash
# Measures the sector reassembly on LibreOffice .xls workbooks whose sector table is overwritten
# with random bytes.
#
# The workbooks (tools/make-xls-sector-books.py, made-up words): 500, 1500 and 5000 rows of three
# text cells, 250 rows of 24, three sheets, text and numbers mixed, accented words, long cells,
# and with XLS_SECTORS_BIG=1 a 13 MB workbook whose table is listed past the header's 109 sectors.
# Each is damaged SEEDS times (default 3) four ways: 512 random bytes over the table's first
# sector, over one sector of it drawn at random, from a random place in its bytes (across two
# sectors), and over every sector of it; and two ways with more damage: the table's first sector
# and the directory's first sector overwritten (nothing tells where the stream ends), the table's
# first sector overwritten and a sector a third into the stream zeroed (its strings are lost).
# For each copy, against the intact file's unpacking
# (cindervale-unpack-words) and cells (cindervale-cells):
#   distinct     share of the intact file's distinct words found
#   occurrences  share of its words found, counted with repeats
#   precision    share of the words output that the intact file gives
#   cells        share of its cells given alike (sheet, place, type, value); cells given as lost
#                (known to be there, their value not); cells given wrong (anything else)
# Goal for each copy: distinct and occurrences >= 0.99 (not for a zeroed sector), precision 1, no
# cell given wrong.
#
# usage: scripts/measure-xls-sectors.sh [BUILD_DIR]     (default: build beside this folder; needs
#        the targets cindervale-unpack-words and cindervale-cells)
# environment: SEEDS, XLS_SECTORS_BIG, CINDERVALE_XLS_SECTORS_WORK (default
#              /tmp/cindervale-xls-sectors; the workbooks are kept there and reused)
# Exits 1 when a goal is missed, after printing everything.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
work=${CINDERVALE_XLS_SECTORS_WORK:-/tmp/cindervale-xls-sectors}
seeds=${SEEDS:-3}
for program in cindervale-unpack-words cindervale-cells; do
    if [[ ! -x $build/bin/$program ]]; then
        echo "measure-xls-sectors: $build/bin/$program is missing; build the targets cindervale-unpack-words and cindervale-cells" >&2
        exit 2
    fi
done
export LC_ALL=C.UTF-8

shapes=(rows500 rows1500 rows5000 wide sheets3 mixed accents long)
[[ ${XLS_SECTORS_BIG:-0} == 1 ]] && shapes+=(big)
mkdir -p "$work/books"
missing=()
for shape in "${shapes[@]}"; do
    [[ -s $work/books/$shape.xls ]] || missing+=("$shape")
done
if ((${#missing[@]})); then
    echo "making ${missing[*]} with LibreOffice ..."
    python3 "$repo/tools/make-xls-sector-books.py" "$work/books" "${missing[@]}"
fi

PYTHONPATH="$repo/tools" python3 - "$build/bin" "$work" "$seeds" "${shapes[@]}" <<'PY'
import collections
import random
import struct
import subprocess
import sys

from workbook_words import workbook_chain

bin_dir, work, seeds, shapes = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]


def output(tool, path):
    out = subprocess.run([f"{bin_dir}/{tool}", path], capture_output=True, check=False).stdout
    return out.decode("utf-8", "replace").split("\n")[:-1]


def cells(path):
    # file,sheet,cell,type,value,formula,checked: all but the file's name and whether it was checked
    return collections.Counter(line.split(",", 1)[1].rsplit(",", 1)[0]
                               for line in output("cindervale-cells", path)[1:])


def table_sectors(data):
    """The sector table's sectors in the header's order, those listed past the header's 109 too."""
    count, = struct.unpack_from("<I", data, 0x2C)
    listed = list(struct.unpack_from("<109I", data, 0x4C))
    extra, = struct.unpack_from("<I", data, 0x44)
    while len(listed) < count:
        listed += struct.unpack_from("<127I", data, (extra + 1) * 512)
        extra, = struct.unpack_from("<I", data, (extra + 1) * 512 + 508)
    return listed[:count]


def damaged(data, how, rng):
    own = table_sectors(data)
    out = bytearray(data)
    if how == "first":
        spans = [(0, 512)]
    elif how == "one":
        k = rng.randrange(len(own))
        spans = [(512 * k, 512)]
    elif how == "across":
        spans = [(rng.randrange(512 * len(own) - 511), 512)]
    elif how == "every":
        spans = [(0, 512 * len(own))]
    else:
        spans = [(0, 512)]
    for start, size in spans:
        for at in range(start, start + size):
            out[(own[at // 512] + 1) * 512 + at % 512] = rng.randrange(256)
    if how == "directory":
        at = (struct.unpack_from("<I", data, 0x30)[0] + 1) * 512
        out[at:at + 512] = bytes(rng.randrange(256) for _ in range(512))
    elif how == "zeroed":
        chain, _ = workbook_chain(data)
        at = (chain[len(chain) // 3] + 1) * 512
        out[at:at + 512] = bytes(512)
    return bytes(out)


HOWS = [("first", "first table sector"), ("one", "one table sector"),
        ("across", "512 bytes across two"), ("every", "every table sector"),
        ("directory", "first, and directory"), ("zeroed", "first, a sector zeroed")]
missed = 0
print()
print(".xls with 512 random bytes over its sector table; worst over the seeds")
print(f"{'workbook':<10} {'table':>5} {'damage':<22} {'distinct':>8} {'occurr.':>8} {'precision':>9} "
      f"{'cells':>6} {'lost':>6} {'wrong':>6}  goal")
for shape in shapes:
    path = f"{work}/books/{shape}.xls"
    data = open(path, "rb").read()
    intact = collections.Counter(output("cindervale-unpack-words", path))
    intact_cells = cells(path)
    for how, title in HOWS:
        worst = [1.0, 1.0, 1.0, 1.0, 0, 0]
        for seed in range(seeds):
            copy = f"{work}/damaged.xls"
            with open(copy, "wb") as handle:
                handle.write(damaged(data, how, random.Random(f"{shape}-{how}-{seed}")))
            words = output("cindervale-unpack-words", copy)
            found = collections.Counter(words)
            given = cells(copy)
            figures = [len(set(found) & set(intact)) / len(intact),
                       sum((found & intact).values()) / sum(intact.values()),
                       sum(n for w, n in found.items() if w in intact) / len(words) if words else 1.0,
                       sum((given & intact_cells).values()) / sum(intact_cells.values())]
            # sheet,cell,type,value,formula
            other = [line.split(",")[2] for line in (given - intact_cells).elements()]
            figures += [other.count("lost"), len(other) - other.count("lost")]
            worst = [min(a, b) for a, b in zip(worst[:4], figures[:4])] + [max(a, b) for a, b in
                                                                          zip(worst[4:], figures[4:])]
        ok = (how == "zeroed" or worst[0] >= 0.99 and worst[1] >= 0.99) and worst[2] == 1.0 and worst[5] == 0
        missed += not ok
        print(f"{shape:<10} {len(table_sectors(data)):>5} {title:<22} {worst[0]:>8.3f} {worst[1]:>8.3f} "
              f"{worst[2]:>9.4f} {worst[3]:>6.3f} {worst[4]:>6} {worst[5]:>6}  {'ok' if ok else 'MISSED'}")
sys.exit(1 if missed else 0)
PY
