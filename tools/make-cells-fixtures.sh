#!/usr/bin/env bash
# Makes the workbook fixtures of the cell tests: a workbook of our own with every kind of cell
# (tools/cells_book.py), written by LibreOffice (Debian's libreoffice-calc) in headless mode as
# .xlsx, .ods and .xls, the same in the 1904 date system, and damaged copies of the first.
#
#   tools/make-cells-fixtures.sh [OUTPUT_DIR]
#
# OUTPUT_DIR defaults to tests/data/cells. It receives book.{xlsx,ods,xls}, book1904.{...},
# book-truth.csv and book1904-truth.csv (sheet,cell,type,value of every cell put in), and for
# each format the damaged copies: -cut (the file's end lost from 60 % on), -junk (512 random
# bytes over the first sheet's data, or its cell records), -strings (512 random bytes over the
# shared strings: .xlsx sharedStrings.xml, .xls SST; .ods: late in content.xml), -zero4k (4 KiB
# zeroed at 40 %), and -nodirectory (.xlsx, .ods: central directory zeroed) or -noheader (.xls:
# the compound file's header sector zeroed). Rerunnable; the damage is placed and filled the
# same way every time. BOOK_ROWS and BOOK_SEED make other workbooks, for measuring.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=${1:-$here/../tests/data/cells}
mkdir -p "$out"
out=$(cd "$out" && pwd)

if ! command -v soffice >/dev/null; then
    echo "soffice not found: apt-get install libreoffice-calc" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC LC_ALL=C.UTF-8

rows=${BOOK_ROWS:-40}
seed=${BOOK_SEED:-20241213}
python3 "$here/cells_book.py" "$work/book.fods" "$out/book-truth.csv" --rows "$rows" --seed "$seed"
python3 "$here/cells_book.py" "$work/book1904.fods" "$out/book1904-truth.csv" --rows 8 --seed "$seed" --1904

for filter in 'xlsx:Calc MS Excel 2007 XML' 'ods:calc8' 'xls:MS Excel 97'; do
    soffice -env:UserInstallation="file://$work/profile" --headless --norestore --nologo \
        --convert-to "$filter" --outdir "$work/out" "$work/book.fods" "$work/book1904.fods" \
        >"$work/soffice.log" 2>&1 || { cat "$work/soffice.log" >&2; exit 1; }
done

PYTHONPATH="$here" python3 - "$work/out" "$out" <<'PY'
import struct
import sys
import zipfile

from workbook_words import central_directory, folder_files, member_data, noise, pinned

src, out = sys.argv[1], sys.argv[2]
read, write = folder_files(src, out)



def over(data, at, fill):
    return data[:at] + fill + data[at + len(fill):]


def common(stem, ext, data):
    write(f"{stem}-cut.{ext}", data[:len(data) * 6 // 10])
    at = len(data) * 4 // 10
    write(f"{stem}-zero4k.{ext}", over(data, at, bytes(4096)))


for stem in ("book", "book1904"):
    for ext in ("xlsx", "ods"):
        write(f"{stem}.{ext}", pinned(f"{src}/{stem}.{ext}", read(f"{stem}.{ext}")))
    write(f"{stem}.xls", read(f"{stem}.xls"))

for ext, sheet, strings in (("xlsx", "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml"),
                            ("ods", "content.xml", "content.xml")):
    data = read(f"book.{ext}")
    common("book", ext, data)
    start, end = member_data(f"{out}/book.{ext}", data, sheet)
    write(f"book-junk.{ext}", over(data, start + (end - start) * 3 // 10, noise(512, 11)))
    start, end = member_data(f"{out}/book.{ext}", data, strings)
    write(f"book-strings.{ext}", over(data, start + (end - start) * 7 // 10, noise(512, 12)))
    cd = central_directory(data)
    write(f"book-nodirectory.{ext}", data[:cd] + bytes(len(data) - cd))

data = read("book.xls")
assert data[:8] == bytes.fromhex("d0cf11e0a1b11ae1")
common("book", "xls", data)
write("book-noheader.xls", bytes(512) + data[512:])
# The first sheet's substream: the second BOF record (the globals' is the first).
bof = b"\x09\x08\x10\x00\x00\x06"
first = data.index(bof)
sheet = data.index(bof, first + 1)
write("book-junk.xls", over(data, sheet + 1500, noise(512, 13)))
sst = data.index(b"\xfc\x00", first)
while struct.unpack_from("<H", data, sst + 2)[0] > 8224:
    sst = data.index(b"\xfc\x00", sst + 1)
write("book-strings.xls", over(data, sst + 300, noise(512, 14)))
PY
echo "make-cells-fixtures: wrote $(find "$out" -type f | wc -l) files to $out"
