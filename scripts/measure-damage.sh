#!/usr/bin/env bash
# The damage sweep over workbooks the tests never saw: a ledger of our own (tools/cells_book.py,
# another seed, BOOK_ROWS rows, two sheets) written by LibreOffice as .xlsx, .ods and .xls, the
# same workbook written again by Gnumeric's ssconvert (its own .xlsx, .ods and BIFF8 writers), and
# an .xlsx of another shape from python3-xlsxwriter (inline-free shared strings, many text
# columns). Each file gets COPIES damaged copies of each of six kinds (zeros, junk, missing bytes,
# repeated bytes, a cut, flipped bits; cindervale-damage-sweep), every cell given held against the
# intact file's cell at its place.
#
#   bash scripts/measure-damage.sh [--copies=N] [BUILD_DIR]     (default 200 copies a kind)
#
# Prints per container and kind: copies, copies with a wrong cell, wrong cells, wrong cells marked
# checked, cells given, lost, recall, the intact file's cells neither given nor said not read
# (cells/copies), seconds; then the goals: every cell given or said not read after zeros, junk and
# a cut; no wrong cell marked checked (an .xls with flipped bits is reported, not counted: its
# format holds no checksum), none at all for zeros, junk and cuts, and at most 0.1 % of the cells
# given for missing and repeated bytes and for flipped bits in .xlsx and .ods. Installs LibreOffice, Gnumeric and python3-xlsxwriter when
# missing (never the two commands of the README).
set -euo pipefail
cd "$(dirname "$0")/.."

copies=200
build=build
for argument in "$@"; do
    case "$argument" in
    --copies=*) copies=${argument#--copies=} ;;
    *) build=$argument ;;
    esac
done
sweep=$build/bin/cindervale-damage-sweep
if [[ ! -x $sweep ]]; then
    echo "measure-damage: $sweep is missing; build the target cindervale-damage-sweep" >&2
    exit 1
fi
need=()
command -v soffice >/dev/null || need+=(libreoffice-calc)
command -v ssconvert >/dev/null || need+=(gnumeric)
/usr/bin/python3 -c 'import xlsxwriter' 2>/dev/null || need+=(python3-xlsxwriter)
if ((${#need[@]})); then
    apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC LC_ALL=C.UTF-8

BOOK_ROWS=${BOOK_ROWS:-600} BOOK_SEED=5151 bash tools/make-cells-fixtures.sh "$work/lo" >/dev/null
mkdir -p "$work/gnumeric" "$work/xlsxwriter"
for ext in xlsx ods xls; do
    case $ext in
    xlsx) exporter=Gnumeric_Excel:xlsx2 ;;
    ods) exporter=Gnumeric_OpenCalc:odf ;;
    xls) exporter=Gnumeric_Excel:excel_biff8 ;;
    esac
    timeout 300 ssconvert -T "$exporter" "$work/lo/book.xlsx" "$work/gnumeric/book.$ext" >/dev/null 2>&1
done
/usr/bin/python3 - "$work/xlsxwriter/stock.xlsx" <<'PY'
import datetime, random, sys
import xlsxwriter
rng = random.Random(9090)
book = xlsxwriter.Workbook(sys.argv[1])
dates = book.add_format({"num_format": "yyyy-mm-dd"})
money = book.add_format({"num_format": "#,##0.00"})
words = ["anvil", "bobbin", "chisel", "dowel", "ferrule", "gasket", "hinge", "lathe", "pulley", "rivet",
         "spindle", "trestle", "winch", "Zürich", "Łódź", "naïve café", "東京", "two\nlines"]
for name, rows in (("Stock", 900), ("Moves", 400)):
    sheet = book.add_worksheet(name)
    sheet.write_row(0, 0, ["Code", "Item", "Place", "Count", "Price", "Since", "Note"])
    for r in range(1, rows + 1):
        sheet.write_string(r, 0, f"{name[:1]}-{r:05d}")
        sheet.write_string(r, 1, rng.choice(words) + " " + rng.choice(words))
        sheet.write_string(r, 2, rng.choice(words))
        sheet.write_number(r, 3, rng.randint(0, 5000))
        sheet.write_number(r, 4, round(rng.uniform(0, 900), 2), money)
        sheet.write_datetime(r, 5, datetime.datetime(2020, 1, 1) + datetime.timedelta(days=rng.randint(0, 2000)), dates)
        if rng.random() < 0.5:
            sheet.write_string(r, 6, rng.choice(words) * rng.randint(1, 3))
book.close()
PY

files=("$work"/lo/book.xlsx "$work"/lo/book.ods "$work"/lo/book.xls
    "$work"/gnumeric/book.xlsx "$work"/gnumeric/book.ods "$work"/gnumeric/book.xls "$work"/xlsxwriter/stock.xlsx)
for f in "${files[@]}"; do
    [[ -s $f ]] || { echo "measure-damage: $f was not written" >&2; exit 1; }
done
echo "Damage sweep: $copies copies of each kind per file; LibreOffice, Gnumeric and XlsxWriter workbooks"
echo "the tests never saw (${BOOK_ROWS:-600}-row ledger, two sheets; a 1,300-row stock list)"
# Two halves side by side, one a core.
"$sweep" --copies="$copies" --show=0 "${files[@]:0:3}" >"$work/a.txt" &
"$sweep" --copies="$copies" --show=0 "${files[@]:3}" >"$work/b.txt"
wait
/usr/bin/python3 - "$work/a.txt" "$work/b.txt" <<'PY'
import collections, sys
fields = ["copies", "with-wrong", "wrong", "wrong-checked", "given", "lost"]
rows = collections.OrderedDict()
seconds = collections.Counter()
right = collections.Counter()
for path in sys.argv[1:]:
    for line in open(path):
        parts = line.split()
        if len(parts) != 11 or parts[0] == "file":
            continue
        key = (parts[0], parts[1])
        row = rows.setdefault(key, collections.Counter())
        for name, value in zip(fields, parts[2:8]):
            row[name] += int(value)
        cells, copies = parts[9].split("/")
        row["unaccounted"] += int(cells)
        row["copies-unaccounted"] += int(copies)
        seconds[key] += float(parts[10])
print(f"{'file':<5} {'damage':<9} {'copies':>7} {'with-wrong':>10} {'wrong':>7} {'checked':>8} {'given':>9} "
      f"{'lost':>7} {'wrong %':>8} {'unaccounted':>12} {'seconds':>8}")
missed = []
for (container, kind), row in sorted(rows.items()):
    share = 100.0 * row["wrong"] / row["given"] if row["given"] else 0.0
    unaccounted = f"{row['unaccounted']}/{row['copies-unaccounted']}"
    print(f"{container:<5} {kind:<9} {row['copies']:>7} {row['with-wrong']:>10} {row['wrong']:>7} "
          f"{row['wrong-checked']:>8} {row['given']:>9} {row['lost']:>7} {share:>7.3f}% {unaccounted:>12} "
          f"{seconds[(container, kind)]:>8.1f}")
    if kind in ("zeroed", "junk", "cut") and row["unaccounted"]:
        missed.append(f"{container} {kind}: {row['unaccounted']} cells neither given nor said not read")
    if row["wrong-checked"] and not (container == "xls" and kind == "flipped"):
        missed.append(f"{container} {kind}: {row['wrong-checked']} wrong cells marked checked")
    if kind in ("zeroed", "junk", "cut") and row["wrong"]:
        missed.append(f"{container} {kind}: {row['wrong']} wrong cells")
    if (kind in ("missing", "repeated") or (kind == "flipped" and container != "xls")) and share > 0.1:
        missed.append(f"{container} {kind}: {share:.3f} % wrong, goal at most 0.1 %")
print("goals: " + ("all met" if not missed else "MISSED: " + "; ".join(missed)))
PY
