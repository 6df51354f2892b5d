#!/usr/bin/env bash
# Makes the workbook fixtures of the unpack tests from a spreadsheet of our own, with LibreOffice
# (Debian's libreoffice-calc) in headless mode, then writes damaged copies of them.
#
#   tools/make-unpack-fixtures.sh [OUTPUT_DIR]
#
# OUTPUT_DIR defaults to tests/data/unpack. It receives ledger.xlsx, ledger.ods and ledger.xls,
# their damaged copies (cut short, bytes overwritten inside the strings part, central directory or
# compound-file header zeroed), and the word lists the tests compare with:
#   cell-words.txt    the distinct words of the text cells, in the order they first appear
#   number-words.txt  the words of the numeric cells as shown (an .ods keeps that text too)
# Rerunnable; the damage is placed and filled the same way every time. LEDGER_ROWS (default 120)
# sets the first sheet's rows, for larger workbooks to measure with; the tests use the default.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=${1:-$here/../tests/data/unpack}
mkdir -p "$out"
out=$(cd "$out" && pwd)

if ! command -v soffice >/dev/null; then
    echo "soffice not found: apt-get install libreoffice-calc" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC LC_ALL=C.UTF-8

# 1. The workbook as a flat OpenDocument spreadsheet, and the word lists.
PYTHONPATH="$here" python3 - "$work" "$out" "${LEDGER_ROWS:-120}" <<'PY'
import random
import sys
from xml.sax.saxutils import escape

from workbook_words import words_of

work, out, rows = sys.argv[1], sys.argv[2], int(sys.argv[3])
rng = random.Random(20240304)

PLACES = ["Gdańsk", "Łódź", "Kraków", "Dvořák", "Lumière", "Müller", "Ærøskøbing", "Zürich",
          "Škoda", "Ñandú", "Göteborg", "Açaí", "Ελλάδα", "Москва", "東京", "İzmir", "Þórshöfn",
          "Reykjavík", "Sévérac", "Čakovec"]
NOUNS = ["hinge", "lathe", "bracket", "gasket", "spindle", "ledger", "rivet", "trestle", "sprocket",
         "bobbin", "ferrule", "grommet", "dowel", "flange", "chisel", "mortise", "tenon", "clasp",
         "pulley", "winch", "anvil", "bellows", "crucible", "tongs", "plumb", "quoin", "corbel",
         "lintel", "joist", "rafter", "purlin", "soffit", "fascia", "gable", "dormer", "sconce"]
ADJECTIVES = ["brass", "oaken", "galvanised", "tempered", "annealed", "riveted", "polished", "forged",
              "bevelled", "knurled", "lacquered", "enamelled", "burnished", "seasoned", "tarred"]
VERBS = ["replaced", "restored", "trued", "regreased", "rehung", "dressed", "honed", "sealed"]


def description():
    words = [rng.choice(ADJECTIVES), rng.choice(NOUNS), rng.choice(VERBS), "in", rng.choice(PLACES)]
    if rng.random() < 0.3:
        words += ["for", rng.choice(PLACES)]
    return " ".join(words)


# Sheet 1: code, description, town, note, quantity. Sheet 2: a short summary.
ledger = [["Code", "Description", "Town", "Note", "Quantity"]]
for i in range(1, rows + 1):
    note = rng.choice(["Paid", "Pending", "Overdue", "Smith & Sons <Ltd>", "\"quoted\" 5% off",
                       "Deposit €120", "naïve café"])
    ledger.append([f"LX-{4100 + i}", description(), rng.choice(PLACES), note, 90000 + i * 7])
summary = [["Übersicht", "Ledger"], ["Rows", rows], ["Towns", len(PLACES)]]
for place in PLACES:
    summary.append([place, rng.randint(70000, 79999)])
# A rich-text cell: part of it bold, so the strings keep formatting runs.
RICH = ("Reconciled by", "Agnieszka Wróblewska", "on Friday")


def text_p(value):
    if value is RICH:
        return (f'<text:p>{escape(RICH[0])} <text:span text:style-name="T1">{escape(RICH[1])}</text:span>'
                f' {escape(RICH[2])}</text:p>')
    return f"<text:p>{escape(value)}</text:p>"


def cell(value):
    if isinstance(value, int):
        return (f'<table:table-cell office:value-type="float" office:value="{value}">'
                f"<text:p>{value}</text:p></table:table-cell>")
    return f'<table:table-cell office:value-type="string">{text_p(value)}</table:table-cell>'


def table(name, rows):
    body = "".join("<table:table-row>" + "".join(cell(v) for v in r) + "</table:table-row>" for r in rows)
    return f'<table:table table:name="{escape(name)}">{body}</table:table>'


summary.append([RICH, 1])
fods = f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0"
 xmlns:dc="http://purl.org/dc/elements/1.1/"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:meta><meta:creation-date>2024-03-04T09:00:00</meta:creation-date><dc:date>2024-03-04T09:00:00</dc:date></office:meta>
<office:automatic-styles>
<style:style style:name="T1" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet>
{table("Ledger", ledger)}{table("Übersicht", summary)}
</office:spreadsheet></office:body></office:document>
"""
with open(f"{work}/ledger.fods", "w", encoding="utf-8") as handle:
    handle.write(fods)






def texts(rows):
    for r in rows:
        for v in r:
            if v is RICH:
                yield " ".join(RICH)
            elif isinstance(v, str):
                yield v


cell_words, number_words = [], []
for text in list(texts(ledger)) + list(texts(summary)):
    for w in words_of(text):
        if w not in cell_words:
            cell_words.append(w)
for r in ledger + summary:
    for v in r:
        if isinstance(v, int) and str(v) not in number_words:
            number_words.append(str(v))
with open(f"{out}/cell-words.txt", "w", encoding="utf-8") as handle:
    handle.write("".join(w + "\n" for w in cell_words))
with open(f"{out}/number-words.txt", "w", encoding="utf-8") as handle:
    handle.write("".join(w + "\n" for w in number_words))
PY

# 2. The three workbooks.
convert() { # convert FILTER
    soffice -env:UserInstallation="file://$work/profile" --headless --norestore --nologo \
        --convert-to "$1" --outdir "$work/out" "$work/ledger.fods" >"$work/soffice.log" 2>&1 ||
        { cat "$work/soffice.log" >&2; exit 1; }
}
convert 'xlsx:Calc MS Excel 2007 XML'
convert 'ods:calc8'
convert 'xls:MS Excel 97'

# 3. The damaged copies.
PYTHONPATH="$here" python3 - "$work/out" "$out" <<'PY'
import struct
import sys
import zipfile

from workbook_words import central_directory, folder_files, junk, member_data, pinned

src, out = sys.argv[1], sys.argv[2]
read, write = folder_files(src, out)



for book, part in (("ledger.xlsx", "xl/sharedStrings.xml"), ("ledger.ods", "content.xml")):
    data = pinned(f"{src}/{book}", read(book))
    stem, ext = book.split(".")
    write(book, data)
    start, end = member_data(f"{src}/{book}", data, part)
    # Cut in the middle of the strings part: what lies before it stays readable.
    write(f"{stem}-cut.{ext}", data[:(start + end) // 2])
    # Junk over a stretch of the strings part's compressed bytes, well inside it.
    at = start + (end - start) * 2 // 5
    write(f"{stem}-overwritten.{ext}", data[:at] + junk(64, 7) + data[at + 64:])
    # The central directory and its end record zeroed.
    cd = central_directory(data)
    write(f"{stem}-nodirectory.{ext}", data[:cd] + bytes(len(data) - cd))

data = read("ledger.xls")
write("ledger.xls", data)
assert data[:8] == bytes.fromhex("d0cf11e0a1b11ae1")
# The compound file's header sector zeroed: no directory, no sector table.
write("ledger-noheader.xls", bytes(512) + data[512:])
# The shared-string table's record: its id, then a length up to 8224.
sst = data.index(b"\xfc\x00", data.index(b"\x09\x08\x10\x00\x00\x06"))
while struct.unpack_from("<H", data, sst + 2)[0] > 8224 or struct.unpack_from("<H", data, sst)[0] != 0xFC:
    sst = data.index(b"\xfc\x00", sst + 1)
(sst_length,) = struct.unpack_from("<H", data, sst + 2)
write("ledger-cut.xls", data[:sst + 4 + sst_length // 2])
at = sst + 4 + sst_length // 3
write("ledger-overwritten.xls", data[:at] + junk(64, 11) + data[at + 64:])
PY
ls -l "$out"

# 4. .xls copies whose compound file is broken (tools/workbook_words.py, broken_compound_files):
# ledger-fatjunk.xls, -fatzero, -dirjunk, -nofat, -sstzero, -fragmented, -fragmented-fatjunk, -swapped.
PYTHONPATH="$here" python3 - "$out" <<'PY'
import sys

from workbook_words import broken_compound_files

out = sys.argv[1]
with open(f"{out}/ledger.xls", "rb") as handle:
    data = handle.read()
for name, damaged in broken_compound_files(data).items():
    with open(f"{out}/ledger-{name}.xls", "wb") as handle:
        handle.write(damaged)
PY
