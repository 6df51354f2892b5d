#!/usr/bin/env python3
"""Writes the .xls fixtures of the cell reader's tests: sheets of our own, written as .fods and
turned into .xls by LibreOffice headless, with the cells put in them beside each (<name>.cells.csv:
sheet,cell,type,value). Rerunnable; the random cells are seeded, so the sheets come out the same.

usage: tools/make-xls-cells-fixtures.py [OUTDIR]   (default tests/data/cells/xls)
"""
import csv
import datetime
import os
import random
import shutil
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape, quoteattr

HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
 <number:date-style style:name="Ndate"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>
 <number:date-style style:name="Ndatetime"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/><number:text> </number:text><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/></number:date-style>
 <number:time-style style:name="Ntime"><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/></number:time-style>
 <number:boolean-style style:name="Nbool"><number:boolean/></number:boolean-style>
 <style:style style:name="cedate" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="Ndate"/>
 <style:style style:name="cedatetime" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="Ndatetime"/>
 <style:style style:name="cetime" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="Ntime"/>
 <style:style style:name="cebool" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="Nbool"/>
</office:automatic-styles>
<office:body><office:spreadsheet>
"""
TAIL = "</office:spreadsheet></office:body></office:document>\n"

EPOCH = {1900: datetime.datetime(1899, 12, 30), 1904: datetime.datetime(1904, 1, 1)}


def fmt_number(x):
    r = repr(float(x))
    if r.endswith(".0"):
        r = r[:-2]
    return r


def col_name(c):
    s = ""
    c += 1
    while c:
        c, r = divmod(c - 1, 26)
        s = chr(65 + r) + s
    return s


def cell_xml(cell):
    """cell: (type, value, formula) as the sheet holds it."""
    kind, value, formula = cell
    f = f" table:formula={quoteattr(formula)}" if formula else ""
    if kind == "text":
        paras = "".join(f"<text:p>{escape(p)}</text:p>" for p in value.split("\n"))
        vt = ' office:value-type="string"'
        return f"<table:table-cell{f}{vt}>{paras}</table:table-cell>"
    if kind == "number":
        return f'<table:table-cell{f} office:value-type="float" office:value="{value}"><text:p>{value}</text:p></table:table-cell>'
    if kind == "date":
        return f'<table:table-cell table:style-name="cedate" office:value-type="date" office:date-value="{value}"><text:p>{value}</text:p></table:table-cell>'
    if kind == "datetime":
        return f'<table:table-cell table:style-name="cedatetime" office:value-type="date" office:date-value="{value}"><text:p>{value}</text:p></table:table-cell>'
    if kind == "time":
        h, m, s = value.split(":")
        return f'<table:table-cell table:style-name="cetime" office:value-type="time" office:time-value="PT{h}H{m}M{s}S"><text:p>{value}</text:p></table:table-cell>'
    if kind == "boolean":
        b = "true" if value == "TRUE" else "false"
        return f'<table:table-cell{f} table:style-name="cebool" office:value-type="boolean" office:boolean-value="{b}"><text:p>{value}</text:p></table:table-cell>'
    if kind == "error":
        return f'<table:table-cell{f}><text:p>{value}</text:p></table:table-cell>'
    raise ValueError(kind)


def write_fods(path, sheets, null_date=None):
    with open(path, "w", encoding="utf-8") as out:
        out.write(HEAD)
        if null_date:
            out.write(f'<table:calculation-settings><table:null-date table:date-value="{null_date}"/></table:calculation-settings>\n')
        for name, rows in sheets:
            out.write(f"<table:table table:name={quoteattr(name)}>\n")
            for row in rows:
                out.write("<table:table-row>")
                for cell in row:
                    out.write(cell_xml(cell) if cell else "<table:table-cell/>")
                out.write("</table:table-row>\n")
            out.write("</table:table>\n")
        out.write(TAIL)


def write_expected(path, sheets):
    with open(path, "w", encoding="utf-8", newline="") as out:
        w = csv.writer(out, lineterminator="\n")
        w.writerow(["sheet", "cell", "type", "value"])
        for name, rows in sheets:
            for r, row in enumerate(rows):
                for c, cell in enumerate(row):
                    if cell:
                        w.writerow([name, f"{col_name(c)}{r + 1}", cell[0], cell[1]])


def every_type_sheets():
    T = lambda v, f=None: ("text", v, f)
    N = lambda v, f=None: ("number", fmt_number(v), f)
    ledger = [
        [T("plain text"), T("comma, here"), T('say "hi"'), T("line one\nline two"), T("Ünïcödé € ß"), T("日本語のテキスト")],
        [N(42), N(-3.25), N(0.1), N(1e21), N(123456789012), N(1.5), N(-7), N(1234567)],
        [("date", "2024-03-01", None), ("datetime", "2024-03-01T12:30:00", None), ("time", "13:45:30", None),
         ("date", "1999-12-31", None), ("datetime", "1970-01-01T00:00:01", None)],
        [("boolean", "TRUE", None), ("boolean", "FALSE", None)],
        [("error", "#DIV/0!", "of:=1/0"), ("error", "#N/A", "of:=NA()"), N(84, "of:=[.A2]*2"),
         T("abcd", 'of:="ab"&"cd"'), ("boolean", "TRUE", "of:=[.A2]>1"), T("", 'of:=""'),
         ("error", "#VALUE!", 'of:="b"*2'), ("error", "#VALUE!", 'of:="a"+1'), ("boolean", "FALSE", "of:=1>2")],
        [N(1), N(2), N(3), N(4.5), None, N(6)],
    ]
    notes = [[T("Zweites Blatt"), N(7)], [None, T("B2 only")]]
    return [("Ledger", ledger), ("Notes ü, 2nd", notes)]


def big_sheets(seed):
    """A ledger of a few thousand cells over two sheets: enough records and strings (the table
    runs on in continuations) for holes to land everywhere."""
    rng = random.Random(seed)
    words = ["alder", "birch", "cedar", "damson", "elder", "fir", "ginkgo", "hazel", "ilex", "juniper",
             "larch", "maple", "nettle", "oak", "poplar", "quince", "rowan", "spruce", "teak", "umbra",
             "Käse", "Straße", "café", "naïve", "森林"]

    def text():
        return " ".join(rng.choice(words) for _ in range(rng.randint(1, 5))) + f" {rng.randint(0, 99999)}"

    def row(i):
        day = datetime.date(2000, 1, 1) + datetime.timedelta(days=rng.randint(0, 9000))
        return [
            ("text", text(), None),
            ("number", fmt_number(rng.randint(-5000, 5000)), None),
            ("number", fmt_number(round(rng.uniform(-1e6, 1e6), 2)), None),
            ("date", day.isoformat(), None),
            ("boolean", rng.choice(["TRUE", "FALSE"]), None),
            ("text", text(), None),
            ("number", fmt_number(rng.randint(0, 100) / 4), None),
            ("datetime", f"{day.isoformat()}T{rng.randint(0, 23):02d}:{rng.randint(0, 59):02d}:{rng.randint(0, 59):02d}", None),
        ]

    first = [row(i) for i in range(400)]
    second = [row(i)[:5] for i in range(150)]
    return [("Accounts", first), ("Stock", second)]


def date1904_sheets():
    return [("Dates 1904", [
        [("date", "2024-03-01", None), ("date", "1904-01-02", None), ("datetime", "2000-06-15T08:00:00", None)],
        [("number", "3.5", None), ("time", "06:30:00", None), ("text", "1904 system", None)],
    ])]


def convert(fods, outdir):
    with tempfile.TemporaryDirectory() as profile:
        subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to", "xls",
                        "--outdir", outdir, fods], check=True, stdout=subprocess.DEVNULL)


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "tests", "data", "cells", "xls")
    os.makedirs(outdir, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        for name, sheets, null_date in [("every-type", every_type_sheets(), None),
                                        ("ledger", big_sheets(18), None),
                                        ("dates1904", date1904_sheets(), "1904-01-01")]:
            fods = os.path.join(work, name + ".fods")
            write_fods(fods, sheets, null_date)
            convert(fods, work)
            shutil.copy(os.path.join(work, name + ".xls"), os.path.join(outdir, name + ".xls"))
            write_expected(os.path.join(outdir, name + ".cells.csv"), sheets)


if __name__ == "__main__":
    main()
