"""A workbook of our own with every kind of cell, as a flat OpenDocument spreadsheet (.fods) that
LibreOffice converts to .xlsx, .ods and .xls, and the cells it holds: the truth that what comes
back from those files is held against.

    python3 cells_book.py OUT.fods TRUTH.csv [--rows N] [--seed S] [--1904]

TRUTH.csv: sheet,cell,type,value as the cell readers write them, then xls_type,xls_value where
the .xls file holds another (formulas differ per format and are left to the tests): LibreOffice
stores a formula's number result in .xlsx and .ods as 15 significant digits, in .xls as the
double it computed, and writes no text result of a formula into an .xls (its cached value there
is the number 0, which the reader must not pass off as the value: the cell is lost)."""
import argparse
import csv
import datetime
import random
from xml.sax.saxutils import escape, quoteattr

PLACES = ["Gdańsk", "Łódź", "Kraków", "Dvořák", "Lumière", "Müller", "Ærøskøbing", "Zürich", "東京",
          "Москва", "Ελλάδα", "Reykjavík", "Čakovec", "Göteborg"]
NOUNS = ["hinge", "lathe", "bracket", "gasket", "spindle", "rivet", "trestle", "sprocket", "bobbin",
         "ferrule", "grommet", "dowel", "flange", "chisel", "pulley", "winch", "anvil", "bellows"]
NOTES = ["Paid", "Smith, Jones & Sons", "\"quoted\" 5% off", "two\nlines", "Deposit €120", "naïve café",
         "  leading spaces", "semi;colon", "<angle> & amp", ""]


def col(n):
    name = ""
    n += 1
    while n:
        n, r = divmod(n - 1, 26)
        name = chr(65 + r) + name
    return name


def shortest(x):
    r = repr(float(x))
    if r.endswith(".0"):
        r = r[:-2]
    return r


class Book:
    def __init__(self, null1904):
        self.epoch = datetime.date(1904, 1, 1) if null1904 else datetime.date(1899, 12, 30)
        self.null1904 = null1904
        self.sheets = []  # (name, rows of xml cells)
        self.truth = []   # (sheet, cell, type, value)

    def sheet(self, name):
        self.sheets.append((name, []))
        self.name = name
        return self

    def row(self, cells):
        """cells: list of (xml, type, value[, xls type, xls value]) or None for an empty cell."""
        r = len(self.sheets[-1][1])
        xml = []
        for c, cell in enumerate(cells):
            if cell is None:
                xml.append("<table:table-cell/>")
                continue
            x, kind, value = cell[:3]
            xls = cell[3:] if len(cell) > 3 else ("", "")
            xml.append(x)
            self.truth.append((self.name, f"{col(c)}{r + 1}", kind, value) + tuple(xls))
        self.sheets[-1][1].append("<table:table-row>" + "".join(xml) + "</table:table-row>")


def text(value):
    paras = value.split("\n")
    out = []
    for p in paras:
        body = ""
        i = 0
        while i < len(p):
            ch = p[i]
            if ch == " " and (i == 0 or p[i - 1] == " " or i + 1 == len(p)):
                j = i
                while j < len(p) and p[j] == " ":
                    j += 1
                body += f'<text:s text:c="{j - i}"/>' if j - i > 1 else "<text:s/>"
                i = j
                continue
            if ch == "\t":
                body += "<text:tab/>"
            else:
                body += escape(ch)
            i += 1
        out.append(f"<text:p>{body}</text:p>")
    return ("<table:table-cell office:value-type=\"string\">" + "".join(out) + "</table:table-cell>",
            "text", value)


def number(x, style=None, formula=None, shown=None):
    attrs = f' office:value-type="float" office:value="{shortest(x)}"'
    if style:
        attrs += f' table:style-name="{style}"'
    if formula:
        attrs += f" table:formula={quoteattr(formula)}"
    return (f"<table:table-cell{attrs}><text:p>{escape(shown or shortest(x))}</text:p></table:table-cell>",
            "number", shortest(x))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("fods")
    parser.add_argument("truth")
    parser.add_argument("--rows", type=int, default=40)
    parser.add_argument("--seed", type=int, default=20241213)
    parser.add_argument("--1904", dest="null1904", action="store_true")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    book = Book(args.null1904)

    def date_cell(d):
        return (f'<table:table-cell office:value-type="date" office:date-value="{d.isoformat()}" '
                f'table:style-name="cdate"><text:p>{d.isoformat()}</text:p></table:table-cell>', "date", d.isoformat())

    def stamp_cell(t):
        iso = t.strftime("%Y-%m-%dT%H:%M:%S")
        return (f'<table:table-cell office:value-type="date" office:date-value="{iso}" '
                f'table:style-name="cstamp"><text:p>{iso}</text:p></table:table-cell>', "datetime", iso)

    def time_cell(h, m, s):
        return (f'<table:table-cell office:value-type="time" office:time-value="PT{h:02}H{m:02}M{s:02}S" '
                f'table:style-name="ctime"><text:p>{h:02}:{m:02}:{s:02}</text:p></table:table-cell>', "time",
                f"{h:02}:{m:02}:{s:02}")

    def bool_cell(v, formula=True):
        f = f' table:formula="of:={"TRUE" if v else "FALSE"}()"' if formula else ""
        return (f'<table:table-cell office:value-type="boolean" office:boolean-value="{"true" if v else "false"}"'
                f'{f} table:style-name="cbool"><text:p>{"TRUE" if v else "FALSE"}</text:p></table:table-cell>',
                "boolean", "TRUE" if v else "FALSE")

    book.sheet("Ledger")
    book.row([text(h) for h in ["Date", "Item", "Qty", "Price", "Total", "Paid", "Note", "Time", "Stamp"]])
    start = datetime.date(2023, 1, 1)
    for i in range(args.rows):
        r = i + 2
        qty = rng.randint(1, 500)
        price = round(rng.uniform(0.5, 900), 2)
        # As the spreadsheet stores the product: to 15 significant digits (the .xls: the double).
        total = float(f"{qty * price:.15g}")
        exact = ("", "") if qty * price == total else ("number", shortest(qty * price))
        d = start + datetime.timedelta(days=rng.randint(0, 700))
        t = datetime.datetime(2024, 1, 1) + datetime.timedelta(seconds=rng.randint(0, 86400 * 400))
        note = rng.choice(NOTES)
        book.row([
            date_cell(d),
            text(f"{rng.choice(NOUNS)} {rng.choice(PLACES)} {i}"),
            number(qty),
            number(price),
            number(total, formula=f"of:=[.C{r}]*[.D{r}]") + exact,
            bool_cell(rng.random() < 0.5, formula=False),
            text(note) if note else None,
            time_cell(rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59)),
            stamp_cell(t),
        ])
    book.sheet("Summary")
    book.row([text("Big"), number(1.5e20), text("Small"), number(-0.000123)])
    book.row([text("Ratio"), (
        '<table:table-cell table:formula="of:=1/0" office:value-type="float" office:value="0"><text:p>#DIV/0!</text:p></table:table-cell>',
        "error", "#DIV/0!")])
    book.row([text("Joined"), (
        '<table:table-cell table:formula="of:=&quot;ab&quot;&amp;&quot;cd&quot;" office:value-type="string" '
        'office:string-value="abcd"><text:p>abcd</text:p></table:table-cell>', "text", "abcd", "lost", "")])
    book.row([text("Share"), (
        '<table:table-cell office:value-type="percentage" office:value="0.125" table:style-name="cpct"><text:p>12.50%</text:p></table:table-cell>',
        "number", "0.125")])
    book.row([text("Truth"), bool_cell(True)])
    book.row([None, None, text("after a gap")])

    fods = f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:settings/>
<office:styles>
<number:date-style style:name="Ndate"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>
<number:date-style style:name="Nstamp"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/><number:text> </number:text><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/></number:date-style>
<number:time-style style:name="Ntime"><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/></number:time-style>
<number:boolean-style style:name="Nbool"><number:boolean/></number:boolean-style>
<number:percentage-style style:name="Npct"><number:number number:decimal-places="2" number:min-integer-digits="1"/><number:text>%</number:text></number:percentage-style>
</office:styles>
<office:automatic-styles>
<style:style style:name="cdate" style:family="table-cell" style:data-style-name="Ndate"/>
<style:style style:name="cstamp" style:family="table-cell" style:data-style-name="Nstamp"/>
<style:style style:name="ctime" style:family="table-cell" style:data-style-name="Ntime"/>
<style:style style:name="cbool" style:family="table-cell" style:data-style-name="Nbool"/>
<style:style style:name="cpct" style:family="table-cell" style:data-style-name="Npct"/>
</office:automatic-styles>
<office:body><office:spreadsheet>
<table:calculation-settings>{'<table:null-date table:date-value="1904-01-01"/>' if args.null1904 else ''}</table:calculation-settings>
""" + "".join(f'<table:table table:name={quoteattr(name)}>' + "".join(rows) + "</table:table>"
              for name, rows in book.sheets) + """
</office:spreadsheet></office:body></office:document>
"""
    with open(args.fods, "w", encoding="utf-8") as handle:
        handle.write(fods)
    with open(args.truth, "w", encoding="utf-8", newline="") as handle:
        w = csv.writer(handle, lineterminator="\n")
        w.writerow(["sheet", "cell", "type", "value", "xls_type", "xls_value"])
        w.writerows(book.truth)


if __name__ == "__main__":
    main()
