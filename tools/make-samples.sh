#!/usr/bin/env bash
# Makes the sample workbooks of resources/Samples/ from our own data, with LibreOffice (Debian's
# libreoffice-calc) in headless mode, then writes the damaged copies and checks the result.
#
#   tools/make-samples.sh [OUTPUT_DIR [EXPECTED_FILE]]
#
# OUTPUT_DIR defaults to resources/Samples, EXPECTED_FILE to tests/data/samples-expected.txt: for
# each sample, words that the recovery (modelled by tools/recover-words.py) yields from it.
# Rerunnable: the output folder's sample files are replaced. The workbooks' dates and the zip
# entries' times are pinned, so a rerun with the same LibreOffice gives the same bytes.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=${1:-$here/../resources/Samples}
mkdir -p "$out"
out=$(cd "$out" && pwd)
expected=${2:-$here/../tests/data/samples-expected.txt}
mkdir -p "$(dirname "$expected")"

if ! command -v soffice >/dev/null; then
    echo "soffice not found: apt-get install libreoffice-calc" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC LC_ALL=C.UTF-8

# 1. Our workbooks as flat OpenDocument spreadsheets.
python3 - "$work" <<'PY'
import sys
from xml.sax.saxutils import escape

work = sys.argv[1]

# Cell values: str is text, int/float a number, ("date", "YYYY-MM-DD"), ("sum", "E2:E9") the sum of
# a column range of the same sheet, stored with its value as a spreadsheet stores a formula.
INVOICES = [
    ["Invoice", "Date", "Customer", "Description", "Amount", "Status"],
    ["INV-3101", ("date", "2024-02-05"), "Harrowgate Joinery Ltd", "Oak dovetail drawer fronts, set of twelve", 842.50, "Paid"],
    ["INV-3102", ("date", "2024-02-07"), "Pemberton Cycle Works", "Tandem chainring overhaul and wheel truing", 215.00, "Paid"],
    ["INV-3103", ("date", "2024-02-09"), "Quillfeather Bindery", "Vellum ledger rebinding with marbled endpapers", 378.40, "Overdue"],
    ["INV-3104", ("date", "2024-02-12"), "Osterley Glassworks", "Annealing kiln thermocouple replacement", 1290.00, "Paid"],
    ["INV-3105", ("date", "2024-02-14"), "Baltic Amber Gdańsk Traders", "Polished amber cabochons, assorted lot", 655.75, "Pending"],
    ["INV-3106", ("date", "2024-02-19"), "Brightwater Dairy Co", "Stainless churn paddles and gaskets", 164.20, "Paid"],
    ["INV-3107", ("date", "2024-02-21"), "Weavers of Łódź Cooperative", "Jacquard loom shuttle springs", 98.60, "Overdue"],
    ["INV-3108", ("date", "2024-02-23"), "Bäckerei Müller und Söhne", "Proving basket liners in rattan", 57.90, "Paid"],
    ["INV-3109", ("date", "2024-02-26"), "Jan Dvořák Organ Builders", "Deposit €120 received, balance due in March", 480.00, "Pending"],
    ["INV-3110", ("date", "2024-02-28"), "Kestrel Fastenings", "Galvanised coach screws and washers", 73.15, "Paid"],
    ["INV-3111", ("date", "2024-03-01"), "Fenwick Ironmongery", "Wrought gate latch restoration", 126.00, "Overdue"],
    ["INV-3112", ("date", "2024-03-04"), "Café Lumière", "Espresso grinder burr sharpening", 89.00, "Paid"],
    [],
    ["", "", "", "Total", ("sum", "E2:E13"), ""],
    [],
    ["Notes", "", "Chase Quillfeather about the vellum ledger before the spring audit"],
    ["", "", "Porthleven courier collects parcels on Tuesdays and Fridays only"],
]

STOCK = [
    ["SKU", "Item", "Bin", "Quantity", "Reorder at", "Supplier"],
    ["BRS-0147", "Brass butt hinge 75mm, pair", "A-03", 340, 100, "Fenwick Ironmongery"],
    ["CPR-2210", "Copper rivet 6mm, box of 500", "A-07", 28, 40, "Kestrel Fastenings"],
    ["LIN-0932", "Linseed putty tub 2kg", "B-11", 16, 10, "Holloway Glaziers Merchant"],
    ["BEE-0415", "Beeswax furniture polish tin", "B-02", 61, 24, "Thistlewood Apiaries"],
    ["SAS-7781", "Sash cord waxed cotton 30m", "C-05", 9, 12, "Fenwick Ironmongery"],
    ["GLZ-1290", "Glazing sprigs zinc, bag of 200", "C-09", 150, 50, "Holloway Glaziers Merchant"],
    ["WAX-0066", "Carnauba paste wax for floors", "D-01", 22, 20, "Thistlewood Apiaries"],
    ["ESC-3318", "Cast escutcheon plate, antique brass", "D-04", 47, 15, "Fenwick Ironmongery"],
    ["SHL-0508", "Shellac flakes, blonde dewaxed", "D-12", 5, 8, "Marchetti Finishes"],
    ["PUM-4471", "Pumice powder, fine grade", "E-06", 33, 10, "Marchetti Finishes"],
    [],
    ["", "Counted by Winifred Ashcombe on the quarterly stocktake"],
]

CONTACTS = [
    ["Name", "Company", "Street", "Town", "Postcode", "Phone", "Email"],
    ["Agnes Thistlewood", "Thistlewood Apiaries", "4 Clover Lane", "Much Wenlock", "TF13 6AB", "01632 960341", "agnes@thistlewood.example"],
    ["Bartholomew Fenwick", "Fenwick Ironmongery", "17 Anvil Street", "Ludlow", "SY8 1QJ", "01632 960578", "bart@fenwick-iron.example"],
    ["Cordelia Okonkwo", "Kestrel Fastenings", "Unit 9 Wharfside Estate", "Stourport", "DY13 9EL", "01632 960112", "orders@kestrel.example"],
    ["Desmond Holloway", "Holloway Glaziers Merchant", "2 Cullet Yard", "Bewdley", "DY12 2AP", "01632 960964", "desmond@holloway.example"],
    ["Éloïse Marchetti", "Marchetti Finishes", "31 Varnish Row", "Kidderminster", "DY10 1HR", "01632 960205", "eloise@marchetti.example"],
    ["Fergus Penhallow", "Porthleven Couriers", "Harbour Office, Quay Road", "Porthleven", "TR13 9JX", "01632 960733", "fergus@porthleven.example"],
    ["Winifred Ashcombe", "Quillfeather Bindery", "8 Marbler's Court", "Shrewsbury", "SY1 1XY", "01632 960487", "winifred@quillfeather.example"],
    ["Gwendolyn Trevithick", "Trevithick Slate Quarry", "Delabole Road", "Camelford", "PL32 9XA", "01632 960819", "gwen@trevithick-slate.example"],
    ["Hamish Abernethy", "Abernethy Tweed Mill", "3 Loom Wynd", "Hawick", "TD9 7BZ", "01632 960650", "hamish@abernethy.example"],
    ["Isolde Varga", "Varga Enamel Studio", "14 Kiln Passage", "Stoke-on-Trent", "ST4 2QQ", "01632 960274", "isolde@varga-enamel.example"],
    ["Jasper Oyelaran", "Brightwater Dairy Co", "Home Farm", "Clun", "SY7 8JA", "01632 960391", "jasper@brightwater.example"],
    ["Keziah Pollard", "Pemberton Cycle Works", "56 Spoke Street", "Bridgnorth", "WV16 4AA", "01632 960158", "keziah@pemberton.example"],
    ["Lionel Dufresne", "Osterley Glassworks", "Furnace Yard", "Wordsley", "DY8 5YN", "01632 960922", "lionel@osterley.example"],
    ["Marisol Quintero", "Café Lumière", "9 Roastery Arcade", "Ludlow", "SY8 1AX", "01632 960546", "marisol@cafelumiere.example"],
    ["Nikolai Sorokin", "Harrowgate Joinery Ltd", "Sawmill Lane", "Knaresborough", "HG5 8AA", "01632 960713", "nikolai@harrowgate.example"],
]

COLUMN_WIDTHS = ["2.4cm", "2.6cm", "5.2cm", "7.4cm", "2.6cm", "2.8cm", "5.6cm"]


def cell(value):
    if isinstance(value, str):
        if value == "":
            return "<table:table-cell/>"
        return f'<table:table-cell office:value-type="string"><text:p>{escape(value)}</text:p></table:table-cell>'
    if isinstance(value, tuple) and value[0] == "date":
        return (f'<table:table-cell table:style-name="ceDate" office:value-type="date" '
                f'office:date-value="{value[1]}"><text:p>{value[1]}</text:p></table:table-cell>')
    if isinstance(value, tuple) and value[0] == "sum":
        first, last = value[1].split(":")
        return (f'<table:table-cell table:style-name="ceMoney" table:formula="of:=SUM([.{first}:.{last}])" '
                f'office:value-type="float" office:value="{value[2]}"><text:p>{value[2]:.2f}</text:p></table:table-cell>')
    style = ' table:style-name="ceMoney"' if isinstance(value, float) else ""
    shown = f"{value:.2f}" if isinstance(value, float) else str(value)
    return (f'<table:table-cell{style} office:value-type="float" office:value="{value}">'
            f"<text:p>{shown}</text:p></table:table-cell>")


def row(values, header):
    cells = [cell(v) for v in values]
    if header:
        cells = [c.replace("<table:table-cell ", '<table:table-cell table:style-name="ceHead" ', 1) for c in cells]
    return "<table:table-row>" + "".join(cells) + "</table:table-row>"


def with_totals(rows):
    """The rows with each ("sum", "E2:E13") completed by the sum of its range."""
    def total(range_text):
        first, last = range_text.split(":")
        column = ord(first[0]) - ord("A")
        values = [r[column] for r in rows[int(first[1:]) - 1:int(last[1:])] if column < len(r)]
        return round(sum(v for v in values if isinstance(v, (int, float))), 2)
    return [[("sum", v[1], total(v[1])) if isinstance(v, tuple) and v[0] == "sum" else v for v in r]
            for r in rows]


def fods(title, sheet, rows):
    rows = with_totals(rows)
    columns = max(len(r) for r in rows)
    column_xml = "".join(f'<table:table-column table:style-name="co{i}"/>' for i in range(columns))
    column_styles = "".join(
        f'<style:style style:name="co{i}" style:family="table-column">'
        f'<style:table-column-properties style:column-width="{COLUMN_WIDTHS[i]}"/></style:style>'
        for i in range(columns))
    body = "".join(row(r, i == 0) for i, r in enumerate(rows))
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0"
 xmlns:dc="http://purl.org/dc/elements/1.1/"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:meta><dc:title>{escape(title)}</dc:title><meta:creation-date>2024-03-04T09:00:00</meta:creation-date><dc:date>2024-03-04T09:00:00</dc:date></office:meta>
<office:automatic-styles>
<number:date-style style:name="NDate"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>
<number:number-style style:name="NMoney"><number:number number:decimal-places="2" number:min-decimal-places="2" number:min-integer-digits="1" number:grouping="true"/></number:number-style>
<style:style style:name="ceDate" style:family="table-cell" style:data-style-name="NDate"/>
<style:style style:name="ceMoney" style:family="table-cell" style:data-style-name="NMoney"/>
<style:style style:name="ceHead" style:family="table-cell"><style:text-properties fo:font-weight="bold"/></style:style>
{column_styles}
</office:automatic-styles>
<office:body><office:spreadsheet>
<table:table table:name="{escape(sheet)}">{column_xml}{body}</table:table>
</office:spreadsheet></office:body></office:document>
"""


for name, title, sheet, rows in (
    ("invoices", "Invoice list February 2024", "Invoices", INVOICES),
    ("stock", "Workshop stock sheet", "Stock", STOCK),
    ("contacts", "Supplier contacts", "Contacts", CONTACTS),
):
    with open(f"{work}/{name}.fods", "w", encoding="utf-8") as handle:
        handle.write(fods(title, sheet, rows))
PY

# 2. LibreOffice writes the real formats. A private profile keeps the user's settings out.
convert() { # convert FILTER INPUT
    soffice -env:UserInstallation="file://$work/profile" --headless --norestore --nologo \
        --convert-to "$1" --outdir "$work/out" "$2" >"$work/soffice.log" 2>&1 ||
        { cat "$work/soffice.log" >&2; exit 1; }
}
convert 'xls:MS Excel 97' "$work/invoices.fods"
convert 'xlsx:Calc MS Excel 2007 XML' "$work/stock.fods"
convert 'ods:calc8' "$work/contacts.fods"
# Text exports: comma-separated in Windows-1252 (token 1), and tab-separated UTF-16 (65535).
convert 'csv:Text - txt - csv (StarCalc):44,34,1,1' "$work/contacts.fods"
convert 'txt:Text - txt - csv (StarCalc):9,34,65535,1' "$work/stock.fods"

# 3. Pin what LibreOffice stamps with the current time, damage copies, check and install.
python3 - "$work/out" "$out" <<'PY'
import os
import random
import struct
import sys
import zlib

src, out = sys.argv[1], sys.argv[2]


def read(name):
    with open(os.path.join(src, name), "rb") as handle:
        return handle.read()


# 2024-03-04 09:00:00 as an MS-DOS time and date, the form zip entries keep.
DOS_TIME = (9 << 11) | (0 << 5) | 0
DOS_DATE = ((2024 - 1980) << 9) | (3 << 5) | 4


def pin_zip_times(data):
    """Sets every entry's time in the local headers and the central directory to one moment.

    Only the time fields change; LibreOffice's compressed data stay as written.
    """
    data = bytearray(data)
    end = data.rindex(b"PK\x05\x06")
    entries, _, directory = struct.unpack_from("<HII", data, end + 10)
    offset = directory
    for _ in range(entries):
        assert data[offset:offset + 4] == b"PK\x01\x02", "zip: bad central directory"
        struct.pack_into("<HH", data, offset + 12, DOS_TIME, DOS_DATE)
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, offset + 28)
        local = struct.unpack_from("<I", data, offset + 42)[0]
        assert data[local:local + 4] == b"PK\x03\x04", "zip: bad local header"
        struct.pack_into("<HH", data, local + 10, DOS_TIME, DOS_DATE)
        offset += 46 + name_len + extra_len + comment_len
    return bytes(data)


def damage_truncated(data):
    """Keeps the first half, made an odd count so that a UTF-16 text is cut inside a character."""
    return data[: len(data) // 2 | 1]


def damage_header(data, seed):
    garbage = random.Random(seed).randbytes(512)
    return garbage + data[512:]


def zip_member_data(data, part):
    """Where a member's compressed data lie: (start, size), found through its local header."""
    end = data.rindex(b"PK\x05\x06")
    entries, _, directory = struct.unpack_from("<HII", data, end + 10)
    offset = directory
    for _ in range(entries):
        size = struct.unpack_from("<I", data, offset + 20)[0]
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, offset + 28)
        local = struct.unpack_from("<I", data, offset + 42)[0]
        if data[offset + 46:offset + 46 + name_len] == part.encode():
            local_name_len, local_extra_len = struct.unpack_from("<HH", data, local + 26)
            return local + 30 + local_name_len + local_extra_len, size
        offset += 46 + name_len + extra_len + comment_len
    raise AssertionError(f"zip: no member {part}")


def compressed_offset_of(data, start, size, marker):
    """How far into a deflated member's compressed data its inflated text reaches marker."""
    target = zlib.decompress(data[start:start + size], -15).index(marker)
    inflater = zlib.decompressobj(-15)
    produced = 0
    for offset in range(size):
        produced += len(inflater.decompress(data[start + offset:start + offset + 1]))
        if produced > target:
            return offset
    raise AssertionError("marker beyond the member's end")


def damage_cut_in_part(data, part, marker):
    """Cuts the file in the middle of the compressed data of a part's cell texts."""
    start, size = zip_member_data(data, part)
    first_text = compressed_offset_of(data, start, size, marker)
    return data[:start + first_text + (size - first_text) // 2]


def damage_strings(data, part, marker, seed):
    """Overwrites bytes of the compressed data of the part that holds the cell texts with
    pseudo-random bytes: 512 bytes, or a third of the stretch from the first cell text to the
    part's end when that is less, centred in that stretch (the front of an OpenDocument content
    part is styles)."""
    start, size = zip_member_data(data, part)
    first_text = compressed_offset_of(data, start, size, marker)
    stretch = size - first_text
    length = min(512, stretch // 3)
    at = start + first_text + (stretch - length) // 2
    garbage = random.Random(f"{seed} strings").randbytes(length)
    return data[:at] + garbage + data[at + length:]


def damage_directory(data):
    """Zeroes the central directory and its end record, everything after the last member."""
    end = data.rindex(b"PK\x05\x06")
    directory = struct.unpack_from("<I", data, end + 16)[0]
    return data[:directory] + bytes(len(data) - directory)


def damage_holes(data):
    """Zeroes two runs of a sixteenth of the file each, centred at 3/8 and 5/8 of its length."""
    data = bytearray(data)
    length = max(32, len(data) // 16)
    for centre in (len(data) * 3 // 8, len(data) * 5 // 8):
        start = centre - length // 2
        data[start:start + length] = bytes(length)
    return bytes(data)


intact = {
    "invoices.xls": read("invoices.xls"),
    "stock.xlsx": pin_zip_times(read("stock.xlsx")),
    "contacts.csv": read("contacts.csv"),
    "stock.txt": read("stock.txt"),
    "contacts.ods": pin_zip_times(read("contacts.ods")),
}

# Sanity checks on what LibreOffice produced, so that a changed export is noticed here.
xls = intact["invoices.xls"]
assert xls[:8] == bytes.fromhex("d0cf11e0a1b11ae1"), "invoices.xls is not a compound file"
assert b"Harrowgate Joinery Ltd" in xls, "invoices.xls: no 8-bit string"
assert "Organ Builders".encode("utf-16-le") in xls, "invoices.xls: no UTF-16 string"
assert intact["stock.xlsx"][:2] == b"PK", "stock.xlsx is not a zip"
assert intact["contacts.ods"][30:38] == b"mimetype", "contacts.ods does not open with its mimetype"
assert intact["stock.txt"][:2] == b"\xff\xfe", "stock.txt has no UTF-16 little-endian mark"
assert "Thistlewood".encode("cp1252") in intact["contacts.csv"]
for name, data in intact.items():
    assert len(data) < 100_000, f"{name} is too big"

# The part of a zip workbook that holds its cell texts.
STRINGS_PART = {".xlsx": "xl/sharedStrings.xml", ".ods": "content.xml"}
# Where in that part the cell texts begin.
FIRST_TEXT = {".xlsx": b"<si>", ".ods": b"<text:p>"}
# The damaged copies of each workbook, by the ending of their names.
COPIES = {
    "invoices.xls": ("truncated", "header", "holes"),
    "stock.xlsx": ("truncated", "header", "holes", "strings", "directory"),
    "contacts.csv": ("truncated", "header", "holes"),
    "stock.txt": ("truncated", "header", "holes"),
    "contacts.ods": ("truncated", "strings", "directory"),
}

files = dict(intact)
for name, data in intact.items():
    base, ext = os.path.splitext(name)
    for kind in COPIES[name]:
        if kind == "truncated" and ext == ".ods":
            # The first half holds every text part (the thumbnail image fills most of the back
            # half), so this copy is cut inside the part with the cell texts instead.
            damaged = damage_cut_in_part(data, STRINGS_PART[ext], FIRST_TEXT[ext])
        elif kind == "truncated":
            damaged = damage_truncated(data)
        elif kind == "header":
            damaged = damage_header(data, name)
        elif kind == "holes":
            damaged = damage_holes(data)
        elif kind == "strings":
            damaged = damage_strings(data, STRINGS_PART[ext], FIRST_TEXT[ext], name)
        else:
            damaged = damage_directory(data)
        files[f"{base}-{kind}{ext}"] = damaged

# Earlier copies of our own samples go; nothing else in the folder is touched.
for old in os.listdir(out):
    if old.startswith(("invoices", "stock", "contacts")) and old.endswith((".xls", ".xlsx", ".csv", ".txt", ".ods")):
        os.remove(os.path.join(out, old))
for name in sorted(files):
    with open(os.path.join(out, name), "wb") as handle:
        handle.write(files[name])
    print(f"{name}: {len(files[name])} bytes")
PY

# 4. The words each sample yields, from a list of known words per workbook; the intact file must
# yield every one of them, a damaged copy lists those that survive.
python3 - "$here/recover-words.py" "$out" "$expected" <<'PY'
import importlib.util
import os
import sys

model_path, out, expected = sys.argv[1:4]
found = importlib.util.spec_from_file_location("recover_words", model_path)
model = importlib.util.module_from_spec(found)
found.loader.exec_module(model)

# Whole words only: a word at a cell's edge joins the text of the next cell, because the sieve
# deletes what stands between them, so most of these come from inside longer cell texts.
KNOWN = {
    # 8-bit strings of the workbook, then UTF-16 ones (Amber, GdaDsk, Adz, DvoYk, Organ, 120),
    # then the document title from the summary stream at the end of the file.
    "invoices.xls": "Joinery dovetail chainring ledger marbled thermocouple cabochons churn Mller und "
                    "Lumire grinder Quillfeather vellum courier parcels Tuesdays "
                    "Amber GdaDsk Adz DvoYk Organ 120 received February",
    "contacts.csv": "ThistlewoodThistlewood Clover Wharfside Glaziers Office Quay Slate Tweed Loom Enamel "
                    "Kiln Spoke Roastery Joinery",
    "stock.txt": "tinB026124Thistlewood hinge 75mm rivet putty Glaziers furniture polish waxed sprigs zinc escutcheon "
                 "antique flakes blonde powder Ashcombe quarterly stocktake",
}


def words_of(name):
    with open(os.path.join(out, name), "rb") as handle:
        return model.recover(handle.read())


lines = []
for intact in ("invoices.xls", "stock.xlsx", "contacts.csv", "stock.txt", "contacts.ods"):
    base, ext = os.path.splitext(intact)
    found = words_of(intact)
    if intact in KNOWN:
        known = KNOWN[intact].split()
        missing = [w for w in known if w not in found]
        assert not missing, f"{intact} no longer yields {missing}"
    else:
        # A zip holds its cell texts compressed; what stays readable are the part names, glued
        # to compressed bytes. The three shortest such tokens stand for them.
        known = sorted((w for w in found if "xml" in w), key=lambda w: (len(w), w))[:3]
        assert known, f"{intact}: no part name survives"
    copies = [f"{base}-{kind}{ext}" for kind in ("truncated", "header", "holes", "strings", "directory")]
    for name in [intact] + [copy for copy in copies if os.path.exists(os.path.join(out, copy))]:
        present = set(words_of(name))
        kept = [w for w in known if w in present]
        lost = [w for w in known if w not in present]
        assert kept, f"{name}: no known word survives"
        lines.append(f"{name}\t{' '.join(kept)}")
        print(f"{name}: {len(kept)} of {len(known)} known words" + (f"; lost: {' '.join(lost)}" if lost else ""))

with open(expected, "w", encoding="ascii", newline="\n") as handle:
    handle.write("\n".join(lines) + "\n")
PY
