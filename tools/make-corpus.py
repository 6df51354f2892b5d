#!/usr/bin/python3
"""Makes the workbook corpus: a few small sheets of our own, written by every writer that runs
here, each file beside the truth of what it holds, held cell for cell by tests/tools/test_corpus.cpp
and measured per writer by scripts/measure-cells.sh.

    tools/make-corpus.py [OUTPUT_DIR]     (default tests/data/corpus; run by hand, never by tests)

Needs Debian's python3 with python3-openpyxl, python3-xlsxwriter and python3-xlrd, soffice
(libreoffice-calc) and ssconvert (gnumeric). OUTPUT_DIR/<writer>/ receives the workbooks and, for
each workbook NAME, NAME.cells.csv: sheet,cell,type,value of every cell it holds, in the forms
cindervale-cells writes (numbers as the shortest decimal that reads back, dates YYYY-MM-DD,
date-times YYYY-MM-DDTHH:MM:SS, times HH:MM:SS, TRUE/FALSE, errors as shown; "lost", no value,
for a cell the writer put down without its value).

The truth is the sheet put in (BOOK, BOOK1904 below), not any reader's output; where a writer
cannot store a cell as put in, the truth says what it stored, and each such place is listed in
deviations() with the reason. Before a truth is written, every file is read by a peer (openpyxl
for .xlsx, xlrd for .xls, the stored attributes of content.xml read with ElementTree for .ods)
and must agree with it cell for cell, but for the few places a peer cannot see, listed in
PEER_BLIND with the reason; the script stops otherwise.

Writers:
  libreoffice  soffice --convert-to of a flat OpenDocument file: .xlsx, .xls (Excel 97), .ods.
               LibreOffice 7.4 has no Excel 95 export any more (its "MS Excel 95" filter only
               imports): the BIFF5/7 files come from Gnumeric.
  gnumeric     ssconvert of a Gnumeric XML file of our own: .xlsx (xlsx2), .xls (BIFF8),
               -biff7.xls (BIFF7, a "Book" stream; ssconvert 1.12.55 has no excel_biff5), -dual.xls
               (a BIFF8 "Workbook" and a BIFF7 "Book" stream in one file), .ods. Gnumeric computes
               every formula itself on load.
  xlsxwriter   Excel's XML habits: rich-text runs, _x000D_ for a carriage return, t="str"
               formula results, shared formulas (the writer's <f> elements rewritten as Excel
               writes a filled-down column), inline strings (constant_memory), date1904="1".
  openpyxl     dates as t="d" ISO 8601 text (iso_dates), error values without a formula,
               formulas without a cached value (openpyxl cannot compute them), a 1904 workbook.
  crafted      made byte by byte here, for what only Excel writes: a BIFF8 workbook whose globals
               hold OBPROJ, USERBVIEW, OLESIZE, 0x01BD and a record id no table lists (0x07FE); a
               workbook under 4,096 bytes in the compound file's mini stream; a BIFF8 stream named
               BOOK; an .xlsx whose strings stand in CDATA sections.

Rerunnable; the zip members' times are pinned, so only what the writers stamp inside changes.
"""
import datetime
import gzip
import html
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import warnings
import zipfile
from xml.etree import ElementTree
from xml.sax.saxutils import escape, quoteattr

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from workbook_words import pinned  # noqa: E402

import openpyxl  # noqa: E402
import openpyxl.utils.datetime  # noqa: E402
import xlrd  # noqa: E402
import xlsxwriter  # noqa: E402

D = datetime.date
DT = datetime.datetime
TM = datetime.time


class Cell:
    """A cell as put in: its kind and value, and for a formula its text in Excel's syntax (without
    the '=') and in OpenFormula; the value is then the formula's result."""

    def __init__(self, kind, value, excel=None, odf=None):
        self.kind, self.value, self.excel, self.odf = kind, value, excel, odf


def text(v, excel=None, odf=None):
    return Cell("text", v, excel, odf)


def num(v, excel=None, odf=None):
    return Cell("number", v, excel, odf)


def boolean(v, excel=None, odf=None):
    return Cell("boolean", v, excel, odf)


def error(v, excel, odf):
    return Cell("error", v, excel, odf)


def day(v):
    return Cell("date", v)


def stamp(v):
    return Cell("datetime", v)


def clock(v):
    return Cell("time", v)


# The sheets put in. Errors are formula results: each formula is one that Excel, LibreOffice and
# Gnumeric all answer with that error. G1:G4 is a filled-down column (a shared formula in Excel).
BOOK = [
    ("Texts", {
        "A1": text("Crème brûlée à la carte"),
        "B1": text("Dvořák Łódź Ærøskøbing"),
        "C1": text("東京タワー 北京 서울"),
        "D1": text("code _x0041_ stays"),
        "A2": text("Smith, Jones & Sons"),
        "B2": text('He said "hi", then left'),
        "C2": text("two\nlines"),
        "A3": text("carriage\rreturn"),
        "B3": text("x<y & z>w"),
        "C3": text("  leading spaces"),
        "A4": text(""),
        "B4": text("Ünïcödé € ß naïve café"),
        "C4": text("ελληνικά Москва"),
        "A5": text("007"),
        "B5": text("TRUE"),
        "C5": text("smile 😀 ok"),
    }),
    ("Numbers", {
        "A1": num(42), "B1": num(0), "C1": num(-7), "D1": num(123456789012), "E1": num(2147483648),
        "F1": num(0.1 + 0.2),
        "A2": num(3.25), "B2": num(0.1), "C2": num(-1234.5), "D2": num(1.5e20), "E2": num(1e21),
        "A3": num(1.25e-7), "B3": num(-0.000123), "C3": num(1 / 3), "D3": num(1e-300), "E3": num(-2.5e-10),
        "A4": num(536870911), "B4": num(-536870912), "C4": num(1234.56),
        "A5": boolean(True), "B5": boolean(False),
        "A6": error("#DIV/0!", "1/0", "of:=1/0"),
        "B6": error("#N/A", "NA()", "of:=NA()"),
        "C6": error("#VALUE!", '"a"+1', 'of:="a"+1'),
        "D6": error("#NUM!", "ASIN(2)", "of:=ASIN(2)"),
        "E6": error("#REF!", "#REF!", "of:=[.#REF!]"),
        "F6": error("#NAME?", "NOSUCHFN()", "of:=NOSUCHFN()"),
        "A7": num(84, "A1*2", "of:=[.A1]*2"),
        "B7": text("Total Kraków", '"Total "&"Kraków"', 'of:="Total "&"Kraków"'),
        "C7": boolean(True, "A1>0", "of:=[.A1]>0"),
        "D7": num(0.8125, "A2/4", "of:=[.A2]/4"),
        "E7": text("", '""', 'of:=""'),
        "F7": boolean(False, "A1<0", "of:=[.A1]<0"),
        "G1": num(43, "A1+1", "of:=[.A1]+1"),
        "G2": num(4.25, "A2+1", "of:=[.A2]+1"),
        "G3": num(1.25e-7 + 1, "A3+1", "of:=[.A3]+1"),
        "G4": num(536870912, "A4+1", "of:=[.A4]+1"),
    }),
    ("Dates & Zeit ü", {
        "A1": day(D(2024, 2, 29)), "B1": day(D(1999, 12, 31)), "C1": day(D(1970, 1, 1)), "D1": day(D(1900, 3, 1)),
        "A2": stamp(DT(2024, 3, 1, 8, 15, 30)), "B2": stamp(DT(1999, 12, 31, 23, 59, 59)),
        "A3": clock(TM(12, 30, 0)), "B3": clock(TM(0, 0, 5)), "C3": clock(TM(23, 59, 59)),
        "A4": text("after the dates"),
        "D6": text("far"),
    }),
]

# In the 1904 date system; 1903-12-31 is day -1.
BOOK1904 = [
    ("Dates 1904", {
        "A1": day(D(1904, 1, 2)), "B1": day(D(2024, 3, 1)), "C1": stamp(DT(2000, 2, 29, 23, 59, 59)),
        "D1": num(5), "E1": clock(TM(6, 0, 0)), "F1": day(D(1903, 12, 31)),
        "A2": text("1904 system"),
    }),
]

FORMATS = {"date": "yyyy-mm-dd", "datetime": "yyyy-mm-dd hh:mm:ss", "time": "hh:mm:ss"}


def shortest(x):
    r = repr(float(x))
    return r[:-2] if r.endswith(".0") else r


def fifteen(x):
    """x as a writer that keeps 15 significant digits stores it."""
    return float("%.15g" % x)


def place(ref):
    m = re.fullmatch(r"([A-Z]+)([0-9]+)", ref)
    col = 0
    for ch in m.group(1):
        col = col * 26 + ord(ch) - 64
    return int(m.group(2)) - 1, col - 1


def serial(cell, system):
    """A date, date-time or time as the spreadsheet's day number."""
    v = cell.value
    if cell.kind == "time":
        return (v.hour * 3600 + v.minute * 60 + v.second) / 86400
    d = v if cell.kind == "date" else v.date()
    days = (d - (D(1904, 1, 1) if system == 1904 else D(1899, 12, 30))).days
    if system == 1900 and d < D(1900, 3, 1):
        days -= 1  # the fictitious 1900-02-29
    if cell.kind == "datetime":
        return days + (v.hour * 3600 + v.minute * 60 + v.second) / 86400
    return days


def truth_of(cell):
    k, v = cell.kind, cell.value
    if k == "number":
        return k, shortest(v)
    if k == "boolean":
        return k, "TRUE" if v else "FALSE"
    if k == "date":
        return k, v.isoformat()
    if k == "datetime":
        return k, v.strftime("%Y-%m-%dT%H:%M:%S")
    if k == "time":
        return k, v.strftime("%H:%M:%S")
    return k, v


def book_truth(book):
    # An empty text put in a cell shows as an empty cell: no cell, as LibreOffice reads it back.
    # A formula's empty result stays a cell.
    return {(name, ref): truth_of(c) for name, cells in book for ref, c in cells.items()
            if not (c.kind == "text" and c.value == "" and c.excel is None)}


def ordered(book):
    """(sheet, ref, cell) row by row, column by column."""
    for name, cells in book:
        for ref in sorted(cells, key=place):
            yield name, ref, cells[ref]


# --- What a writer stores otherwise than put in -------------------------------------------------
LOST = ("lost", "")


def with_fifteen_digits(book, sheets=None):
    """LibreOffice writes a number into .xlsx and .ods with 15 significant digits (a formula's
    result too); the .xls holds the double itself."""
    out = {}
    for name, ref, c in ordered(book):
        if c.kind == "number" and fifteen(c.value) != c.value:
            out[(name, ref)] = ("number", shortest(fifteen(c.value)))
    return out


def sixteen_digits(book):
    """XlsxWriter writes a number as %.16G: a double that needs 17 digits comes back as another."""
    out = {}
    for name, ref, c in ordered(book):
        if c.kind == "number" and float("%.16G" % c.value) != c.value:
            out[(name, ref)] = ("number", shortest(float("%.16G" % c.value)))
    return out


def formulas_lost(book):
    """Each formula cell put down without a cached value: the cell is there, its value unknown."""
    return {(name, ref): LOST for name, ref, c in ordered(book) if c.excel}


# --- LibreOffice: a flat OpenDocument file converted ---------------------------------------------
FODS_STYLES = """
<number:date-style style:name="Ndate"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>
<number:date-style style:name="Ndatetime"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/><number:text> </number:text><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/></number:date-style>
<number:time-style style:name="Ntime"><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/></number:time-style>
<number:boolean-style style:name="Nbool"><number:boolean/></number:boolean-style>
<style:style style:name="cdate" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="Ndate"/>
<style:style style:name="cdatetime" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="Ndatetime"/>
<style:style style:name="ctime" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="Ntime"/>
<style:style style:name="cbool" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="Nbool"/>
"""


def odf_paragraph(p):
    out = []
    i = 0
    while i < len(p):
        if p[i] == " ":
            j = i
            while j < len(p) and p[j] == " ":
                j += 1
            n = j - i
            if i == 0 or j == len(p) or n > 1:
                out.append('<text:s text:c="%d"/>' % n if n > 1 else "<text:s/>")
            else:
                out.append(" ")
            i = j
            continue
        out.append("&#13;" if p[i] == "\r" else escape(p[i]))
        i += 1
    return "<text:p>%s</text:p>" % "".join(out)


def odf_cell(c):
    f = " table:formula=%s" % quoteattr(c.odf) if c.odf else ""
    k, v = c.kind, c.value
    if k == "text":
        paragraphs = "".join(odf_paragraph(p) for p in v.split("\n"))
        value = ' office:string-value=%s' % quoteattr(v, {"\r": "&#13;", "\n": "&#10;"}) if c.odf else ""
        return '<table:table-cell office:value-type="string"%s%s>%s</table:table-cell>' % (value, f, paragraphs)
    if k == "number":
        return ('<table:table-cell office:value-type="float" office:value="%s"%s><text:p>%s</text:p>'
                '</table:table-cell>' % (shortest(v), f, shortest(v)))
    if k in ("date", "datetime"):
        iso = v.isoformat()
        return ('<table:table-cell table:style-name="c%s" office:value-type="date" office:date-value="%s">'
                '<text:p>%s</text:p></table:table-cell>' % (k, iso, iso))
    if k == "time":
        return ('<table:table-cell table:style-name="ctime" office:value-type="time" '
                'office:time-value="PT%02dH%02dM%02dS"><text:p>%s</text:p></table:table-cell>'
                % (v.hour, v.minute, v.second, v.isoformat()))
    if k == "boolean":
        return ('<table:table-cell table:style-name="cbool" office:value-type="boolean" '
                'office:boolean-value="%s"%s><text:p>%s</text:p></table:table-cell>'
                % ("true" if v else "false", f, "TRUE" if v else "FALSE"))
    return ('<table:table-cell office:value-type="float" office:value="0"%s><text:p>%s</text:p></table:table-cell>'
            % (f, escape(v)))


def grid(cells):
    rows = {}
    for ref, c in cells.items():
        r, col = place(ref)
        rows.setdefault(r, {})[col] = c
    return rows


def fods(book, system):
    body = []
    if system == 1904:
        body.append('<table:calculation-settings><table:null-date table:date-value="1904-01-01"/>'
                    '</table:calculation-settings>')
    for name, cells in book:
        rows = grid(cells)
        body.append("<table:table table:name=%s>" % quoteattr(name))
        for r in range(max(rows) + 1):
            row = rows.get(r, {})
            body.append("<table:table-row>")
            body.extend(odf_cell(row[c]) if c in row else "<table:table-cell/>"
                        for c in range(max(row) + 1 if row else 0))
            body.append("</table:table-row>")
        body.append("</table:table>")
    return """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>%s</office:automatic-styles>
<office:body><office:spreadsheet>%s</office:spreadsheet></office:body></office:document>
""" % (FODS_STYLES, "".join(body))


def libreoffice(out, work):
    for stem, book, system in (("book", BOOK, 1900), ("book1904", BOOK1904, 1904)):
        with open(f"{work}/{stem}.fods", "w", encoding="utf-8") as handle:
            handle.write(fods(book, system))
        for ext, flt in (("xlsx", "xlsx:Calc MS Excel 2007 XML"), ("ods", "ods:calc8"), ("xls", "xls:MS Excel 97")):
            subprocess.run(["soffice", f"-env:UserInstallation=file://{work}/profile", "--headless", "--norestore",
                            "--convert-to", flt, "--outdir", f"{work}/lo", f"{work}/{stem}.fods"],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            data = open(f"{work}/lo/{stem}.{ext}", "rb").read()
            if ext != "xls":
                data = pinned(f"{work}/lo/{stem}.{ext}", data)
            with open(f"{out}/{stem}.{ext}", "wb") as handle:
                handle.write(data)


# --- Gnumeric: its own XML file converted -------------------------------------------------------
GNUMERIC_TYPES = {"boolean": 20, "number": 40, "error": 50, "text": 60}


def gnumeric_xml(book, system):
    sheets = []
    for name, cells in book:
        styles, xml = [], []
        for ref in sorted(cells, key=place):
            c = cells[ref]
            r, col = place(ref)
            if c.kind in FORMATS:
                styles.append('<gnm:StyleRegion startCol="%d" startRow="%d" endCol="%d" endRow="%d">'
                              '<gnm:Style Format=%s/></gnm:StyleRegion>' % (col, r, col, r, quoteattr(FORMATS[c.kind])))
            if c.excel:
                body, kind = "=" + c.excel, None
            elif c.kind in FORMATS:
                body, kind = repr(float(serial(c, system))), 40
            elif c.kind == "number":
                body, kind = repr(float(c.value)), 40
            elif c.kind == "boolean":
                body, kind = "TRUE" if c.value else "FALSE", 20
            else:
                body, kind = c.value, GNUMERIC_TYPES[c.kind]
            vt = ' ValueType="%d"' % kind if kind else ""
            xml.append('<gnm:Cell Row="%d" Col="%d"%s>%s</gnm:Cell>'
                       % (r, col, vt, escape(body, {"\r": "&#13;"})))
        rows = max(place(ref)[0] for ref in cells)
        cols = max(place(ref)[1] for ref in cells)
        sheets.append('<gnm:Sheet><gnm:Name>%s</gnm:Name><gnm:MaxCol>%d</gnm:MaxCol><gnm:MaxRow>%d</gnm:MaxRow>'
                      '<gnm:Styles>%s</gnm:Styles><gnm:Cells>%s</gnm:Cells></gnm:Sheet>'
                      % (escape(name), cols, rows, "".join(styles), "".join(xml)))
    convention = "<gnm:DateConvention>1904</gnm:DateConvention>" if system == 1904 else ""
    return """<?xml version="1.0" encoding="UTF-8"?>
<gnm:Workbook xmlns:gnm="http://www.gnumeric.org/v10.dtd">%s
<gnm:SheetNameIndex>%s</gnm:SheetNameIndex>
<gnm:Sheets>%s</gnm:Sheets>
</gnm:Workbook>
""" % (convention, "".join("<gnm:SheetName>%s</gnm:SheetName>" % escape(n) for n, _ in book), "".join(sheets))


def gnumeric(out, work):
    for stem, book, system in (("book", BOOK, 1900), ("book1904", BOOK1904, 1904)):
        source = f"{work}/{stem}.gnumeric"
        with open(source, "wb") as handle:
            handle.write(gzip.compress(gnumeric_xml(book, system).encode("utf-8"), mtime=0))
        for suffix, exporter in ((".xlsx", "Gnumeric_Excel:xlsx2"), (".xls", "Gnumeric_Excel:excel_biff8"),
                                 ("-biff7.xls", "Gnumeric_Excel:excel_biff7"),
                                 ("-dual.xls", "Gnumeric_Excel:excel_dsf"),
                                 (".ods", "Gnumeric_OpenCalc:openoffice")):
            target = f"{work}/gn/{stem}{suffix}"
            os.makedirs(f"{work}/gn", exist_ok=True)
            subprocess.run(["ssconvert", "-T", exporter, source, target], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            data = open(target, "rb").read()
            if suffix in (".xlsx", ".ods"):
                data = pinned(target, data)
            with open(f"{out}/{stem}{suffix}", "wb") as handle:
                handle.write(data)


# --- The peers that check each file before its truth is written --------------------------------
def kind_of_format(code):
    """date, datetime or time for a date format code; None for any other."""
    code = re.sub(r'"[^"]*"|\[[^\]]*\]|\\.', "", code.split(";")[0]).lower()
    has_day = bool(re.search(r"[yd]", code)) or ("m" in code and not re.search(r"[hs]", code))
    has_time = bool(re.search(r"[hs]", code))
    return "datetime" if has_day and has_time else "date" if has_day else "time" if has_time else None


def day_truth(kind, moment):
    return kind, moment.strftime({"date": "%Y-%m-%d", "datetime": "%Y-%m-%dT%H:%M:%S", "time": "%H:%M:%S"}[kind])


def from_serial(value, system):
    epoch = DT(1904, 1, 1) if system == 1904 else DT(1899, 12, 30)
    if system == 1900 and value < 61:
        value += 1
    return epoch + datetime.timedelta(seconds=round(value * 86400))


BOOLEAN_FORMAT = '"TRUE";"TRUE";"FALSE"'  # how LibreOffice shows a boolean formula's 1 and 0


def peer_xlsx(path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # "no default style" in Gnumeric's files
        book = openpyxl.load_workbook(path, data_only=True)
    cells = {}
    for sheet in book.worksheets:
        for row in sheet.iter_rows():
            for c in row:
                v = c.value
                if v is None:
                    continue
                at = (sheet.title, c.coordinate)
                if c.data_type == "e":
                    cells[at] = ("error", v)
                elif isinstance(v, bool):
                    cells[at] = ("boolean", "TRUE" if v else "FALSE")
                elif isinstance(v, (DT, D, TM)):
                    if isinstance(v, TM):
                        v = DT.combine(D(1900, 1, 1), v)
                    elif not isinstance(v, DT):
                        v = DT.combine(v, TM())
                    cells[at] = day_truth(kind_of_format(c.number_format) or "datetime", v)
                elif isinstance(v, (int, float)):
                    if c.number_format == BOOLEAN_FORMAT:
                        cells[at] = ("boolean", "TRUE" if v else "FALSE")
                    else:
                        cells[at] = ("number", shortest(v))
                else:
                    cells[at] = ("text", v)
    return cells


def peer_xls(path):
    book = xlrd.open_workbook(path, formatting_info=True)
    system = 1904 if book.datemode else 1900
    cells = {}
    for sheet in book.sheets():
        for r in range(sheet.nrows):
            for col in range(sheet.ncols):
                c = sheet.cell(r, col)
                at = (sheet.name, openpyxl.utils.get_column_letter(col + 1) + str(r + 1))
                code = book.format_map[book.xf_list[c.xf_index].format_key].format_str
                if c.ctype == xlrd.XL_CELL_TEXT:
                    cells[at] = ("text", c.value)
                elif c.ctype == xlrd.XL_CELL_NUMBER:
                    if code == BOOLEAN_FORMAT:
                        cells[at] = ("boolean", "TRUE" if c.value else "FALSE")
                    else:
                        cells[at] = ("number", shortest(c.value))
                elif c.ctype == xlrd.XL_CELL_DATE:
                    cells[at] = day_truth(kind_of_format(code), from_serial(c.value, system))
                elif c.ctype == xlrd.XL_CELL_BOOLEAN:
                    cells[at] = ("boolean", "TRUE" if c.value else "FALSE")
                elif c.ctype == xlrd.XL_CELL_ERROR:
                    cells[at] = ("error", xlrd.error_text_from_code[c.value])
    return cells


ODF = {"table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
       "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
       "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0"}


CALCEXT_TYPE = "{urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0}value-type"


def odf_name(prefix, local):
    return "{%s}%s" % (ODF[prefix], local)


def odf_text(element):
    """A text:p's text as OpenDocument defines it: text:s spaces, tabs, line breaks."""
    out = [element.text or ""]
    for child in element:
        if child.tag == odf_name("text", "s"):
            out.append(" " * int(child.get(odf_name("text", "c"), "1")))
        elif child.tag == odf_name("text", "tab"):
            out.append("\t")
        elif child.tag == odf_name("text", "line-break"):
            out.append("\n")
        else:
            out.append(odf_text(child))
        out.append(child.tail or "")
    return "".join(out)


def peer_ods(path):
    """The values content.xml stores, each cell's office:value-type with its value attribute."""
    with zipfile.ZipFile(path) as archive:
        root = ElementTree.fromstring(archive.read("content.xml"))
    cells = {}
    for table in root.iter(odf_name("table", "table")):
        name = table.get(odf_name("table", "name"))
        r = 0
        for row in table.iter(odf_name("table", "table-row")):
            col = 0
            for c in row:
                repeat = int(c.get(odf_name("table", "number-columns-repeated"), "1"))
                kind = c.get(odf_name("office", "value-type"))
                formula = c.get(odf_name("table", "formula"))
                paragraphs = [odf_text(p) for p in c.findall(odf_name("text", "p"))]
                value = None
                if c.get(CALCEXT_TYPE) == "error":
                    # LibreOffice marks an error result in its own attribute, the error as the text.
                    value = ("error", "\n".join(paragraphs))
                elif kind in ("float", "percentage", "currency"):
                    value = ("number", shortest(float(c.get(odf_name("office", "value")))))
                elif kind == "boolean":
                    value = ("boolean", "TRUE" if c.get(odf_name("office", "boolean-value")) == "true" else "FALSE")
                elif kind == "date":
                    iso = c.get(odf_name("office", "date-value"))
                    value = ("datetime", iso) if "T" in iso else ("date", iso)
                elif kind == "time":
                    m = re.fullmatch(r"PT(\d+)H(\d+)M(\d+)(?:\.\d+)?S", c.get(odf_name("office", "time-value")))
                    value = ("time", "%02d:%02d:%02d" % tuple(int(g) for g in m.groups()))
                elif kind == "string":
                    stored = c.get(odf_name("office", "string-value"))
                    value = ("text", stored if stored is not None else "\n".join(paragraphs))
                elif formula and kind is None and paragraphs:
                    # LibreOffice writes a formula's empty text result with no value type.
                    value = ("text", "\n".join(paragraphs))
                for k in range(repeat if value else 0):
                    cells[(name, openpyxl.utils.get_column_letter(col + k + 1) + str(r + 1))] = value
                col += repeat
            r += 1
    return cells


def peer(path):
    return (peer_xlsx if path.endswith(".xlsx") else peer_ods if path.endswith(".ods") else peer_xls)(path)


# --- XlsxWriter and openpyxl --------------------------------------------------------------------
def result_of(c):
    """A formula's cached result as XlsxWriter takes it."""
    return {"boolean": bool, "number": float}.get(c.kind, str)(c.value)


# Text cells written as rich-text runs (the first run bold): (cell, where the runs split).
RICH = {("Texts", "A1"): 6, ("Texts", "C1"): 3, ("Texts", "A3"): 5}


def xlsxwriter_books(out, work):
    for stem, book, options in (("book", BOOK, {}), ("book-inline", BOOK, {"constant_memory": True}),
                                ("book1904", BOOK1904, {"date_1904": True})):
        path = f"{work}/{stem}.xlsx"
        workbook = xlsxwriter.Workbook(path, options)
        formats = {k: workbook.add_format({"num_format": v}) for k, v in FORMATS.items()}
        bold = workbook.add_format({"bold": True})
        sheets = {}
        for name, ref, c in ordered(book):
            if name not in sheets:
                sheets[name] = workbook.add_worksheet(name)
            sheet = sheets[name]
            r, col = place(ref)
            if c.excel:
                sheet.write_formula(r, col, "=" + c.excel, None, result_of(c))
            elif c.kind == "text" and (name, ref) in RICH:
                cut = RICH[(name, ref)]
                sheet.write_rich_string(r, col, bold, c.value[:cut], c.value[cut:])
            elif c.kind == "text":
                sheet.write_string(r, col, c.value)
            elif c.kind == "number":
                sheet.write_number(r, col, c.value)
            elif c.kind == "boolean":
                sheet.write_boolean(r, col, c.value)
            else:
                sheet.write_datetime(r, col, c.value, formats[c.kind])
        workbook.close()
        data = open(path, "rb").read()
        if book is BOOK:
            data = shared_formulas(data)
        with open(f"{out}/{stem}.xlsx", "wb") as handle:
            handle.write(data)
        pin_file(f"{out}/{stem}.xlsx")


def rezip(data, change):
    """The .xlsx with each member's bytes passed through change(name, bytes)."""
    source = zipfile.ZipFile(io.BytesIO(data))
    target = io.BytesIO()
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
        for info in source.infolist():
            archive.writestr(info, change(info.filename, source.read(info.filename)), zipfile.ZIP_DEFLATED)
    return target.getvalue()


def shared_formulas(data):
    """Numbers!G1:G4 as Excel writes a filled-down column: the first cell holds the formula with
    t="shared", ref and si, the others only t="shared" and si."""
    def change(name, xml):
        if name != "xl/worksheets/sheet2.xml":
            return xml
        text = xml.decode("utf-8")
        for row in range(1, 5):
            old = "<f>A%d+1</f>" % row
            assert old in text, old
            new = '<f t="shared" ref="G1:G4" si="0">A1+1</f>' if row == 1 else '<f t="shared" si="0"/>'
            text = text.replace(old, new)
        return text.encode("utf-8")
    return rezip(data, change)


def pin_file(path):
    data = pinned(path, open(path, "rb").read())
    with open(path, "wb") as handle:
        handle.write(data)


def openpyxl_books(out, work):
    for stem, book, system in (("book", BOOK, 1900), ("book1904", BOOK1904, 1904)):
        workbook = openpyxl.Workbook(iso_dates=system == 1900)
        if system == 1904:
            workbook.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
        workbook.remove(workbook.active)
        for name, cells in book:
            sheet = workbook.create_sheet(name)
            for ref in sorted(cells, key=place):
                c = cells[ref]
                if c.excel and c.kind != "error":
                    sheet[ref] = "=" + c.excel
                else:
                    sheet[ref] = c.value  # an error's code makes an error cell
                if c.kind in FORMATS:
                    sheet[ref].number_format = FORMATS[c.kind]
        workbook.save(f"{out}/{stem}.xlsx")
        pin_file(f"{out}/{stem}.xlsx")


# --- Made byte by byte: BIFF8 records in a compound file -----------------------------------------
def record(kind, body=b""):
    return struct.pack("<HH", kind, len(body)) + body


def utf16_units(s):
    return len(s.encode("utf-16-le")) // 2


def biff_string(s, length_bytes=2):
    """XLUnicodeString (a 2-byte count) or ShortXLUnicodeString (1 byte): 8-bit where every
    character fits, else UTF-16."""
    wide = any(ord(ch) > 0xFF for ch in s)
    head = struct.pack("<H" if length_bytes == 2 else "<B", utf16_units(s)) + bytes([1 if wide else 0])
    return head + (s.encode("utf-16-le") if wide else s.encode("latin-1"))


ERROR_CODES = {"#NULL!": 0x00, "#DIV/0!": 0x07, "#VALUE!": 0x0F, "#REF!": 0x17, "#NAME?": 0x1D, "#NUM!": 0x24,
               "#N/A": 0x2A}


def ptg_ref(ref):
    r, col = place(ref)
    return struct.pack("<BHH", 0x24, r, col | 0xC000)


def ptg_int(n):
    return struct.pack("<BH", 0x1E, n)


def ptg_str(s):
    return b"\x17" + biff_string(s, 1)


# The parsed formulas (MS-XLS 2.5.198, reverse Polish) of the sheet's formula texts.
PARSED = {
    "1/0": ptg_int(1) + ptg_int(0) + b"\x06",
    "NA()": struct.pack("<BH", 0x21, 10),
    '"a"+1': ptg_str("a") + ptg_int(1) + b"\x03",
    "ASIN(2)": ptg_int(2) + struct.pack("<BH", 0x21, 98),
    "#REF!": bytes([0x1C, 0x17]),
    "NOSUCHFN()": bytes([0x1C, 0x1D]),  # an unknown name: only its #NAME? result is kept
    "A1*2": ptg_ref("A1") + ptg_int(2) + b"\x05",
    '"Total "&"Kraków"': ptg_str("Total ") + ptg_str("Kraków") + b"\x08",
    "A1>0": ptg_ref("A1") + ptg_int(0) + b"\x0D",
    "A2/4": ptg_ref("A2") + ptg_int(4) + b"\x06",
    '""': ptg_str(""),
    "A1<0": ptg_ref("A1") + ptg_int(0) + b"\x09",
}
for _row in range(1, 5):
    PARSED["A%d+1" % _row] = ptg_ref("A%d" % _row) + ptg_int(1) + b"\x03"


def rk(value):
    """The 30-bit RK form of a number, or None where it has none (MS-XLS 2.5.217)."""
    if float(value).is_integer() and -(1 << 29) <= value < (1 << 29):
        return (int(value) << 2 | 2) & 0xFFFFFFFF
    hundred = value * 100
    if float(hundred).is_integer() and -(1 << 29) <= hundred < (1 << 29) and int(hundred) / 100 == value:
        return (int(hundred) << 2 | 3) & 0xFFFFFFFF
    bits = struct.unpack("<Q", struct.pack("<d", value))[0]
    if bits & ((1 << 34) - 1) == 0:
        return bits >> 32
    return None


FONT = record(0x0031, struct.pack("<HHHHHBBBB", 200, 0, 0x7FFF, 400, 0, 0, 0, 0, 0) + biff_string("Arial", 1))
XF_TAIL = bytes.fromhex("2000000000000000000000000000c020")[:14]
# Cell XFs after the 16 style XFs: General, then the three date formats (ids from 164).
XF_GENERAL, XF_DAY = 15, {"date": 16, "datetime": 17, "time": 18}
DAY_FORMAT_ID = {"date": 164, "datetime": 165, "time": 166}


def biff8_workbook(book, system, extra_globals=b"", pad_to=0):
    """A BIFF8 workbook stream holding book: globals (with extra_globals among them), one
    substream per sheet, at least pad_to bytes long."""
    strings = []
    for _, _, c in ordered(book):
        if c.kind == "text" and not c.excel and c.value not in strings:
            strings.append(c.value)
    count = sum(1 for _, _, c in ordered(book) if c.kind == "text" and not c.excel)
    sst = struct.pack("<II", count, len(strings))
    rich = {book_cells[ref].value: cut for (name, ref), cut in RICH.items()
            for sheet, book_cells in book if sheet == name and ref in book_cells}
    for s in strings:
        if s in rich:
            # Rich text: a run count, the characters (16-bit), then the runs: from the split on, font 1.
            sst += (struct.pack("<HBH", utf16_units(s), 0x09, 1) + s.encode("utf-16-le") +
                    struct.pack("<HH", utf16_units(s[:rich[s]]), 1))
        else:
            sst += biff_string(s)

    def sheet_stream(cells):
        rows = grid(cells)
        body = [record(0x0809, struct.pack("<HHHHII", 0x0600, 0x0010, 0x0DBB, 0x07CC, 0, 6)),
                record(0x0200, struct.pack("<IIHHH", 0, max(rows) + 1, 0,
                                           max(max(r) for r in rows.values()) + 1, 0))]
        for r in sorted(rows):
            row = rows[r]
            cols = sorted(row)
            i = 0
            while i < len(cols):
                col, c = cols[i], row[cols[i]]
                xf = XF_DAY.get(c.kind, XF_GENERAL)
                if c.excel:
                    body.append(formula_record(r, col, c))
                    if c.kind == "text" and c.value:
                        body.append(record(0x0207, biff_string(c.value)))
                elif c.kind == "text":
                    body.append(record(0x00FD, struct.pack("<HHHI", r, col, xf, strings.index(c.value))))
                elif c.kind == "boolean":
                    body.append(record(0x0205, struct.pack("<HHHBB", r, col, xf, int(c.value), 0)))
                else:
                    value = serial(c, system) if c.kind in FORMATS else float(c.value)
                    # A run of RK numbers in one row is one MULRK record.
                    run = [(col, xf, rk(value))]
                    while run[-1][2] is not None and i + len(run) < len(cols):
                        nxt_col = cols[i + len(run)]
                        nxt = row[nxt_col]
                        if nxt_col != run[-1][0] + 1 or nxt.excel or nxt.kind not in ("number",) + tuple(FORMATS):
                            break
                        nv = serial(nxt, system) if nxt.kind in FORMATS else float(nxt.value)
                        if rk(nv) is None:
                            break
                        run.append((nxt_col, XF_DAY.get(nxt.kind, XF_GENERAL), rk(nv)))
                    if run[-1][2] is None:
                        run.pop()
                    if len(run) > 1:
                        body.append(record(0x00BD, struct.pack("<HH", r, col) +
                                           b"".join(struct.pack("<HI", x, v) for _, x, v in run) +
                                           struct.pack("<H", run[-1][0])))
                        i += len(run)
                        continue
                    if run:
                        body.append(record(0x027E, struct.pack("<HHHI", r, col, xf, run[0][2])))
                    else:
                        body.append(record(0x0203, struct.pack("<HHHd", r, col, xf, value)))
                i += 1
        body.append(record(0x023E, struct.pack("<HHHHHHHHH", 0x06B6, 0, 0, 64, 0, 0, 0, 0, 0)))
        body.append(record(0x000A))
        return b"".join(body)

    sheets = [sheet_stream(cells) for _, cells in book]
    spare = 0
    while True:
        globals_ = [record(0x0809, struct.pack("<HHHHII", 0x0600, 0x0005, 0x0DBB, 0x07CC, 0, 6)),
                    record(0x005C, b"\x04\x00\x00Lead" + b" " * 105),
                    record(0x0042, struct.pack("<H", 1200)),
                    extra_globals,
                    record(0x003D, struct.pack("<HHHHHHHHH", 0, 0, 15000, 9000, 0x38, 0, 0, 1, 600)),
                    record(0x0022, struct.pack("<H", 1 if system == 1904 else 0))]
        globals_ += [FONT] * 5
        globals_ += [record(0x041E, struct.pack("<H", DAY_FORMAT_ID[k]) + biff_string(v)) for k, v in FORMATS.items()]
        globals_ += [record(0x00E0, struct.pack("<HHH", 0, 0, 0xFFF5) + XF_TAIL)] * 15
        # The cell formats, then as many unused ones as make the stream pad_to long (a workbook
        # of many styles): a stream under 4,096 bytes would lie in the mini stream.
        globals_ += [record(0x00E0, struct.pack("<HHH", 0, f, 0x0001) + XF_TAIL)
                     for f in (0, DAY_FORMAT_ID["date"], DAY_FORMAT_ID["datetime"], DAY_FORMAT_ID["time"])]
        globals_ += [record(0x00E0, struct.pack("<HHH", 0, 0, 0x0001) + XF_TAIL)] * spare
        globals_.append(record(0x0293, struct.pack("<HBB", 0x8000, 0, 0xFF)))
        head = b"".join(globals_)
        bound = [record(0x0085, struct.pack("<IBB", 0, 0, 0) + biff_string(name, 1)) for name, _ in book]
        tail = record(0x00FC, sst) + record(0x000A)
        at = len(head) + sum(map(len, bound)) + len(tail)
        stream = head
        for (name, _), sheet in zip(book, sheets):
            stream += record(0x0085, struct.pack("<IBB", at, 0, 0) + biff_string(name, 1))
            at += len(sheet)
        stream += tail + b"".join(sheets)
        if len(stream) >= pad_to:
            return stream
        spare += 1


def formula_record(r, col, c):
    if c.kind == "number":
        result = struct.pack("<d", c.value)
    elif c.kind == "text":
        result = bytes([0 if c.value else 3, 0, 0, 0, 0, 0, 0xFF, 0xFF])  # 3: an empty text
    elif c.kind == "boolean":
        result = bytes([1, 0, int(c.value), 0, 0, 0, 0xFF, 0xFF])
    else:
        result = bytes([2, 0, ERROR_CODES[c.value], 0, 0, 0, 0xFF, 0xFF])
    rgce = PARSED[c.excel]
    return record(0x0006, struct.pack("<HHH", r, col, XF_DAY.get(c.kind, XF_GENERAL)) + result +
                  struct.pack("<HIH", 0, 0, len(rgce)) + rgce)


# Records Excel writes into the globals that no cell needs, and one whose id no table lists.
UNLISTED_GLOBALS = (record(0x00D3) +  # OBPROJ: a VBA project is present
                    record(0x01BD) +  # another that real Excel globals hold
                    record(0x01A9, bytes(4) + bytes(range(16)) +
                           struct.pack("<iiiiHHH", 0, 0, 15000, 9000, 600, 0x38, 0) +
                           biff_string("Lead")) +  # USERBVIEW: a custom view
                    record(0x00DE, struct.pack("<HHHBB", 0, 0, 6, 0, 6)) +  # OLESIZE: the embedded range
                    record(0x07FE, b"later Excel\0"))  # in no table of MS-XLS


END, FREE, FAT_SECTOR, NO_STREAM = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF


def compound_file(name, stream):
    """An OLE2 compound file (MS-CFB, version 3, 512-byte sectors) holding one stream. A stream
    under the 4,096-byte cutoff lies in the mini stream: 64-byte mini sectors chained by the mini
    FAT, inside the root entry's own stream."""
    sectors, fat = [], []

    def chain(data):
        first = len(sectors)
        count = max(1, -(-len(data) // 512))
        for i in range(count):
            sectors.append(data[i * 512:(i + 1) * 512].ljust(512, b"\0"))
            fat.append(first + i + 1 if i + 1 < count else END)
        return first

    mini_fat_start, mini_fat_count, root_start, root_size = END, 0, END, 0
    if len(stream) >= 4096:
        start = chain(stream)
    else:
        count = -(-len(stream) // 64)
        mini = struct.pack("<%dI" % count, *([i + 1 for i in range(count - 1)] + [END]))
        root_size = count * 64
        root_start = chain(stream.ljust(root_size, b"\0"))
        mini_fat_start = chain(mini.ljust(512, b"\xff"))
        mini_fat_count, start = 1, 0

    def entry(entry_name, kind, child, first, size):
        encoded = (entry_name + "\0").encode("utf-16-le")
        return (encoded.ljust(64, b"\0") + struct.pack("<HBB", len(encoded), kind, 1) +
                struct.pack("<III", NO_STREAM, NO_STREAM, child) + bytes(16) + bytes(4) + bytes(16) +
                struct.pack("<IQ", first, size))

    empty = bytes(64) + struct.pack("<HBB", 0, 0, 0) + struct.pack("<III", NO_STREAM, NO_STREAM, NO_STREAM) + bytes(44)
    directory = entry("Root Entry", 5, 1, root_start, root_size) + entry(name, 2, NO_STREAM, start, len(stream))
    directory_start = chain(directory + empty * 2)
    fat_count = 1
    while (len(sectors) + fat_count) > fat_count * 128:
        fat_count += 1
    fat_sectors = list(range(len(sectors), len(sectors) + fat_count))
    fat += [FAT_SECTOR] * fat_count
    fat += [FREE] * (fat_count * 128 - len(fat))
    header = (bytes.fromhex("d0cf11e0a1b11ae1") + bytes(16) + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + bytes(6) +
              struct.pack("<IIIIIIIII", 0, fat_count, directory_start, 0, 4096, mini_fat_start, mini_fat_count,
                          END, 0) +
              struct.pack("<109I", *(fat_sectors + [FREE] * (109 - fat_count))))
    body = b"".join(sectors) + struct.pack("<%dI" % len(fat), *fat)
    return header + body


def cdata_strings(data):
    """The .xlsx with its shared strings in CDATA sections, one of them split between a plain
    run of text and a section."""
    def change(name, xml):
        if name != "xl/sharedStrings.xml":
            return xml

        def section(m):
            attributes, body = m.group(1) or "", m.group(2)
            plain = html.unescape(body)
            assert "]]>" not in plain
            if plain == "Smith, Jones & Sons":
                return "<t%s>Smith, Jones <![CDATA[& Sons]]></t>" % attributes
            return "<t%s><![CDATA[%s]]></t>" % (attributes, plain)
        return re.sub(r"<t( [^>]*)?>([^<]*)</t>", section, xml.decode("utf-8")).encode("utf-8")
    return rezip(data, change)


def crafted(out, work):
    writes = {
        "unlisted-records.xls": compound_file("Workbook", biff8_workbook(BOOK, 1900, UNLISTED_GLOBALS, 4096)),
        "mini-stream.xls": compound_file("Workbook", biff8_workbook(BOOK, 1900)),
        "book-stream.xls": compound_file("BOOK", biff8_workbook(BOOK, 1900, pad_to=4096)),
    }
    for name, data in writes.items():
        with open(f"{out}/{name}", "wb") as handle:
            handle.write(data)
    with open(f"{out}/cdata.xlsx", "wb") as handle:
        handle.write(cdata_strings(open(f"{out}/../xlsxwriter/book.xlsx", "rb").read()))
    pin_file(f"{out}/cdata.xlsx")


# --- What each file holds otherwise than put in, and where its peer cannot see -----------------
CR_READ_AS_LF = ("text", "carriage\nreturn")


def deviations(name):
    """{(sheet, cell): (type, value), or None for no cell} where the file holds other than put in."""
    writer, file = name.split("/")
    book = BOOK1904 if "1904" in file else BOOK
    out = {}
    if writer == "libreoffice" and not file.endswith(".xls"):
        out.update(with_fifteen_digits(book))
    if writer == "libreoffice" and file == "book.xls":
        # No text result of a formula goes into LibreOffice's .xls: the FORMULA record caches the
        # number 0, which stands for no value.
        out[("Numbers", "B7")] = LOST
    if writer == "gnumeric" and file in ("book.xlsx", "book.ods"):
        # Gnumeric writes the carriage return as a raw character into the XML, whose reading turns
        # it into a line feed.
        out[("Texts", "A3")] = CR_READ_AS_LF
    if writer == "gnumeric" and file == "book.xlsx":
        # Written without escaping its underscore (_x005F_), ECMA-376 reads _x0041_ as "A".
        out[("Texts", "D1")] = ("text", "code A stays")
    if writer == "gnumeric" and file == "book.ods":
        # OpenDocument has no error type: Gnumeric stores an error result as the formula's text.
        for ref in ("A6", "B6", "C6", "D6", "E6", "F6"):
            out[("Numbers", ref)] = ("text", BOOK[1][1][ref].value)
    if writer == "gnumeric" and file == "book-biff7.xls":
        # BIFF7 strings are bytes in the workbook's code page (Windows-1252): what it cannot hold
        # became "?".
        for ref, c in BOOK[0][1].items():
            kept = c.value.encode("cp1252", "replace").decode("cp1252")
            if kept != c.value:
                out[("Texts", ref)] = ("text", kept)
    if writer in ("xlsxwriter", "openpyxl") or file == "cdata.xlsx":
        out.update(sixteen_digits(book))
    if (writer == "xlsxwriter" or file == "cdata.xlsx") and book is BOOK:
        # An empty text result goes down as <v></v> with no type: the formula's value is unknown.
        out[("Numbers", "E7")] = LOST
    if writer == "openpyxl":
        # openpyxl stores formulas without a value (it cannot compute them).
        out.update({k: v for k, v in formulas_lost(book).items() if book_truth(book)[k][0] != "error"})
        if book is BOOK:
            # openpyxl writes _x0041_ without escaping its underscore: ECMA-376 reads it as "A".
            out[("Texts", "D1")] = ("text", "code A stays")
    return out


# Cells whose peer does not show what the file holds, each with the reason and the bytes in the
# file's XML that show it instead; None where no text shows it.
PEER_BLIND = {
    ("libreoffice/book.xlsx", "Numbers", "E7"): (
        "openpyxl reads a t=\"str\" cell's empty <v> as no value",
        b'<c r="E7" s="0" t="str"><f aca="false">&quot;&quot;</f><v></v></c>'),
    ("libreoffice/book.xls", "Numbers", "B7"): (
        "xlrd takes the FORMULA record's cached 0 for the text formula's value", None),
    ("gnumeric/book.xlsx", "Texts", "D1"): (
        "openpyxl leaves the _xHHHH_ escapes in the text", b"<t>code _x0041_ stays</t>"),
    ("xlsxwriter/book.xlsx", "Texts", "A3"): (
        "openpyxl leaves the _xHHHH_ escapes in the text", b"<t>age_x000D_return</t>"),
    ("xlsxwriter/book-inline.xlsx", "Texts", "A3"): (
        "openpyxl leaves the _xHHHH_ escapes in the text", b"<t>age_x000D_return</t>"),
    ("xlsxwriter/book-inline.xlsx", "Texts", "D1"): (
        "openpyxl leaves the _xHHHH_ escapes in an inline string", b"<t>code _x005F_x0041_ stays</t>"),
    ("openpyxl/book.xlsx", "Texts", "A4"): (
        "openpyxl reads an inline string cell without <is> as no value", b'<c r="A4" t="inlineStr"></c>'),
    ("openpyxl/book.xlsx", "Texts", "D1"): (
        "openpyxl leaves the _xHHHH_ escapes in the text", b"<t>code _x0041_ stays</t>"),
    ("crafted/cdata.xlsx", "Texts", "A3"): (
        "openpyxl leaves the _xHHHH_ escapes in the text", b"<t><![CDATA[age_x000D_return]]></t>"),
}


def xml_of(path):
    with zipfile.ZipFile(path) as archive:
        return b"".join(archive.read(n) for n in archive.namelist() if n.endswith(".xml"))


def truth_for(out, name):
    """The file's cells as put in, with its writer's deviations; checked against its peer."""
    book = BOOK1904 if "1904" in name else BOOK
    truth = book_truth(book)
    for at, value in deviations(name).items():
        if value is None:
            truth.pop(at, None)
        else:
            truth[at] = value
    path = f"{out}/{name}"
    seen = peer(path)
    problems = []
    for at in sorted(set(truth) | set(seen)):
        want, got = truth.get(at), seen.get(at)
        if want == got or (want == LOST and got is None) or (want is None and got == ("text", "")):
            continue
        blind = PEER_BLIND.get((name,) + at)
        if blind is None:
            problems.append(f"{name}: {at[0]}!{at[1]}: the truth says {want}, the peer {got}")
        elif blind[1] is not None and blind[1] not in xml_of(path):
            problems.append(f"{name}: {at[0]}!{at[1]}: {blind[1]!r} is not in the file")
    for (blind_name, sheet, ref) in PEER_BLIND:
        if blind_name == name and truth.get((sheet, ref)) == seen.get((sheet, ref)):
            problems.append(f"{name}: {sheet}!{ref}: the peer sees it now; the entry can go")
    if problems:
        sys.exit("\n".join(problems))
    return truth


def csv_field(text):
    """RFC 4180, as cindervale-cells writes it: quoted where it holds a comma, a quote, a CR or an LF
    (Python's csv module leaves a CR bare when the line end is LF)."""
    return '"%s"' % text.replace('"', '""') if re.search(r'[,"\r\n]', text) else text


def write_truth(path, truth, book):
    order = {(name, ref): i for i, (name, ref, _) in enumerate(ordered(book))}
    with open(path, "w", encoding="utf-8", newline="") as handle:
        handle.write("sheet,cell,type,value\n")
        for at in sorted(truth, key=lambda at: order[at]):
            handle.write(",".join(csv_field(f) for f in (at[0], at[1]) + truth[at]) + "\n")


WRITERS = [("libreoffice", libreoffice), ("gnumeric", gnumeric), ("xlsxwriter", xlsxwriter_books),
           ("openpyxl", openpyxl_books), ("crafted", crafted)]


def main():
    out = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "tests", "data", "corpus"))
    os.environ.update(TZ="UTC", LC_ALL="C.UTF-8")
    with tempfile.TemporaryDirectory() as work:
        for writer, write in WRITERS:
            folder = f"{out}/{writer}"
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            write(folder, work)
    for writer, _ in WRITERS:
        for file in sorted(os.listdir(f"{out}/{writer}")):
            name = f"{writer}/{file}"
            truth = truth_for(out, name)
            write_truth(f"{out}/{name}.cells.csv", truth, BOOK1904 if "1904" in file else BOOK)
    total = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(out) for f in fs)
    print(f"make-corpus: {out}: {total // 1024} KiB")


if __name__ == "__main__":
    main()
