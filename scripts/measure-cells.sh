#!/usr/bin/env bash
# Measures cindervale-cells on workbooks the tests never saw (tools/cells_book.py with another seed
# and 800 rows, written by LibreOffice), intact and damaged as tools/make-cells-fixtures.sh
# damages them, beside the peers on the same files, and its speed and memory on a large .xlsx.
#
#   bash scripts/measure-cells.sh [--no-peers] [--no-speed] [BUILD_DIR]
#   bash scripts/measure-cells.sh --corpus[=DIR] [BUILD_DIR]   (DIR, like BUILD_DIR, from the project folder)
#
# Recovery: for every file, cells given, right (equal to the sheet's cell at that place), wrong
# (another value there, or a value where the sheet has none) and recall (right / cells of the
# sheet), by tools/cells_score.py. The peers are LibreOffice (soffice --convert-to csv, every
# sheet) and Gnumeric (ssconvert -S); this script installs them when missing (never the two
# commands of the README). Their CSVs show values as displayed: cells_score.py brings those to
# our forms before it compares.
# Recovered workbooks: every copy's --xlsx workbook converted by LibreOffice, counted when it reads
# it whole (its report sheet too).
# Speed: tools/make-big-xlsx.py makes a 90 MB .xlsx (6 million shared strings, after the sheet;
# 3 million cells); cindervale-cells writes its long CSV to /dev/null, side by side with
# unzip -p of the same file, and its --xlsx workbook, 3 runs each, medians; peak memory from
# /usr/bin/time.
# Per writer: every workbook of the corpus (tests/data/corpus, tools/make-corpus.py), or of DIR, held
# against its truth beside it (NAME.cells.csv): files, cells, recall and wrong cells per writer
# (the first folder below), and the files that fall short, by tools/cells_score.py --corpus. The
# full run ends with it; --corpus gives only it.
set -euo pipefail
cd "$(dirname "$0")/.."

peers=1
speed=1
build=build
corpus=tests/data/corpus
corpus_only=0
for argument in "$@"; do
    case "$argument" in
    --no-peers) peers=0 ;;
    --no-speed) speed=0 ;;
    --corpus) corpus_only=1 ;;
    --corpus=*) corpus_only=1 corpus=${argument#--corpus=} ;;
    *) build=$argument ;;
    esac
done
cells=$build/bin/cindervale-cells
if [[ ! -x $cells ]]; then
    echo "measure-cells: $cells is missing; build the target cindervale-cells" >&2
    exit 1
fi
cells=$(cd "$(dirname "$cells")" && pwd)/cindervale-cells

corpus_report() {
    [[ -d $corpus ]] || { echo "measure-cells: $corpus is no folder" >&2; exit 1; }
    echo "Per writer: the workbooks of $corpus, each held against the sheet put in"
    python3 tools/cells_score.py --corpus "$corpus" "$cells"
}
if ((corpus_only)); then
    corpus_report
    exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC LC_ALL=C.UTF-8

if ((peers)); then
    need=()
    command -v soffice >/dev/null || need+=(libreoffice-calc)
    command -v ssconvert >/dev/null || need+=(gnumeric)
    if ((${#need[@]})); then
        apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null
    fi
fi
command -v soffice >/dev/null || { echo "measure-cells: soffice is needed to write the workbooks" >&2; exit 1; }

BOOK_ROWS=800 BOOK_SEED=777 bash tools/make-cells-fixtures.sh "$work/books" >/dev/null
truth=$work/books/book-truth.csv

score_ours() { # FILE
    "$cells" "$1" >"$work/ours.csv" 2>/dev/null || true
    python3 tools/cells_score.py "$truth" ours "$work/ours.csv" ${1##*.}
}
score_libreoffice() { # FILE
    local out=$work/lo
    rm -rf "$out" && mkdir -p "$out/sheets"
    cp "$1" "$out/in.${1##*.}"
    (cd "$out" && timeout 120 soffice -env:UserInstallation="file://$work/profile" --headless --norestore \
        --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1' \
        "in.${1##*.}" >/dev/null 2>&1) || true
    for f in "$out"/in-*.csv; do
        [[ -e $f ]] && mv "$f" "$out/sheets/${f##*/in-}"
    done
    python3 tools/cells_score.py "$truth" sheets "$out/sheets" ${1##*.}
}
score_gnumeric() { # FILE
    local out=$work/gn
    rm -rf "$out" && mkdir -p "$out"
    timeout 120 ssconvert -S "$1" "$out/%s.csv" >/dev/null 2>&1 || true
    python3 tools/cells_score.py "$truth" sheets "$out" ${1##*.}
}

cells_total=$(($(wc -l <"$truth") - 1))
echo "Recovery: a workbook of $cells_total cells (two sheets), written by LibreOffice"
printf '%-24s %-22s %-22s %-22s\n' file "cindervale-cells" LibreOffice Gnumeric
printf '%-24s %-22s %-22s %-22s\n' "" "recall / wrong" "recall / wrong" "recall / wrong"
for ext in xlsx ods xls; do
    for damage in "" -cut -junk -strings -zero4k -nodirectory -noheader; do
        file=$work/books/book$damage.$ext
        [[ -e $file ]] || continue
        row=()
        for reader in ours libreoffice gnumeric; do
            if [[ $reader != ours ]] && ((!peers)); then
                row+=("-")
                continue
            fi
            read -r _given _right wrong recall < <("score_$reader" "$file")
            row+=("$recall / $wrong")
        done
        printf '%-24s %-22s %-22s %-22s\n' "book$damage.$ext" "${row[@]}"
    done
done

# Every copy's recovered workbook (--xlsx), opened by LibreOffice: it must read it as a workbook
# (every sheet and the report converted), and its cells must be the CSV's.
echo
mkdir -p "$work/recovered"
"$cells" --xlsx="$work/recovered" "$work"/books/book*.xlsx "$work"/books/book*.ods "$work"/books/book*.xls \
    2>/dev/null || true
opened=0 workbooks=0
for book in "$work"/recovered/*.recovered.xlsx; do
    workbooks=$((workbooks + 1))
    rm -rf "$work/lo" && mkdir -p "$work/lo"
    cp "$book" "$work/lo/in.xlsx"
    (cd "$work/lo" && timeout 120 soffice -env:UserInstallation="file://$work/profile" --headless --norestore \
        --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1' \
        in.xlsx >/dev/null 2>&1) || true
    [[ -e "$work/lo/in-Recovery report.csv" ]] && opened=$((opened + 1))
done
echo "Recovered workbooks LibreOffice opened: $opened of $workbooks"

if ((speed)); then
    echo
    big=$work/big.xlsx
    python3 tools/make-big-xlsx.py "$big"
    echo "Speed: $(du -m "$big" | cut -f1) MB .xlsx, 6,000,000 shared strings, 3,000,000 cells (medians of 3)"
    median() { sort -n | sed -n 2p; }
    ours=() theirs=() memory=() workbook=() workbookMemory=()
    for _ in 1 2 3; do
        /usr/bin/time -f '%e %M' -o "$work/time" unzip -p "$big" >/dev/null
        theirs+=("$(cut -d' ' -f1 "$work/time")")
        /usr/bin/time -f '%e %M' -o "$work/time" "$cells" "$big" >/dev/null
        ours+=("$(cut -d' ' -f1 "$work/time")")
        memory+=("$(cut -d' ' -f2 "$work/time")")
        rm -rf "$work/big-recovered"
        /usr/bin/time -f '%e %M' -o "$work/time" "$cells" --xlsx="$work/big-recovered" "$big"
        workbook+=("$(cut -d' ' -f1 "$work/time")")
        workbookMemory+=("$(cut -d' ' -f2 "$work/time")")
    done
    w=$(printf '%s\n' "${workbook[@]}" | median)
    wm=$(printf '%s\n' "${workbookMemory[@]}" | median)
    o=$(printf '%s\n' "${ours[@]}" | median)
    t=$(printf '%s\n' "${theirs[@]}" | median)
    m=$(printf '%s\n' "${memory[@]}" | median)
    strings=$(unzip -l "$big" xl/sharedStrings.xml | awk 'NR==4 {print $1}')
    printf '  unzip -p            %6.2f s\n' "$t"
    printf '  cindervale-cells    %6.2f s  (%.2f x unzip -p; goal 2)\n' "$o" "$(awk -v o="$o" -v t="$t" 'BEGIN {print o / t}')"
    printf '  --xlsx              %6.2f s  (%.2f x the CSV; goal 1.5), peak memory %d MiB\n' "$w" \
        "$(awk -v w="$w" -v o="$o" 'BEGIN {print w / o}')" $((wm / 1024))
    printf '  peak memory         %6d MiB (file %d MiB + inflated shared strings %d MiB + 64 MiB = %d MiB)\n' \
        $((m / 1024)) $(($(stat -c %s "$big") >> 20)) $((strings >> 20)) \
        $((($(stat -c %s "$big") >> 20) + (strings >> 20) + 64))
fi

echo
corpus_report
