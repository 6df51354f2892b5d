#!/usr/bin/env python3
"""Makes the workbooks of the zip cell readers' tests: flat OpenDocument spreadsheets of our own,
written as .xlsx and .ods by LibreOffice headless, with the cells each holds.

    tools/make-cell-fixtures.py [OUTPUT_DIR]

OUTPUT_DIR defaults to tests/data/cells/zip. It receives, for each workbook NAME, NAME.xlsx,
NAME.ods and NAME.cells: one line per cell, tab-separated: sheet index, sheet name, cell, type,
value (with \\n and \\t for line feeds and tabs), the formula as .xlsx stores it and as .ods
stores it, and the value as the .xlsx stores it where that differs. Rerunnable: the workbooks are the same every time (LibreOffice stamps its own dates
into docProps and meta.xml).
"""
import os
import shutil
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape, quoteattr

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, '..', 'tests', 'data', 'cells', 'zip')

STYLES = '''
<number:date-style style:name="Ndate"><number:year number:style="long"/><number:text>-</number:text>
<number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>
<number:date-style style:name="Ndt"><number:year number:style="long"/><number:text>-</number:text>
<number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/>
<number:text> </number:text><number:hours number:style="long"/><number:text>:</number:text>
<number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/></number:date-style>
<number:time-style style:name="Ntime"><number:hours number:style="long"/><number:text>:</number:text>
<number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/></number:time-style>
<number:boolean-style style:name="Nbool"><number:boolean/></number:boolean-style>
<number:percentage-style style:name="Npct"><number:number number:decimal-places="0" number:min-integer-digits="1"/>
<number:text>%</number:text></number:percentage-style>
<number:currency-style style:name="Ncur"><number:currency-symbol>$</number:currency-symbol>
<number:number number:decimal-places="2" number:min-integer-digits="1" number:grouping="true"/></number:currency-style>
<style:style style:name="cdate" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="Ndate"/>
<style:style style:name="cdt" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="Ndt"/>
<style:style style:name="ctime" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="Ntime"/>
<style:style style:name="cbool" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="Nbool"/>
<style:style style:name="cpct" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="Npct"/>
<style:style style:name="ccur" style:family="table-cell" style:parent-style-name="Default" style:data-style-name="Ncur"/>
'''


def col_name(c):
    s = ''
    c += 1
    while c:
        c, r = divmod(c - 1, 26)
        s = chr(65 + r) + s
    return s


def text_xml(text):
    """A cell's text as paragraphs, with runs of spaces, tabs and line breaks written as ODF does."""
    paragraphs = []
    for para in text.split('\n'):
        out = []
        i = 0
        while i < len(para):
            ch = para[i]
            if ch == ' ':
                j = i
                while j < len(para) and para[j] == ' ':
                    j += 1
                n = j - i
                if i == 0 or j == len(para) or n > 1:
                    out.append('<text:s text:c="%d"/>' % n if n > 1 else '<text:s/>')
                else:
                    out.append(' ')
                i = j
                continue
            if ch == '\t':
                out.append('<text:tab/>')
            else:
                out.append(escape(ch))
            i += 1
        paragraphs.append('<text:p>%s</text:p>' % ''.join(out))
    return ''.join(paragraphs)


# A cell: (kind, value, shown type, shown value, xlsx formula, ods formula).
def cell_xml(c):
    kind, value = c['kind'], c['value']
    f = ' table:formula=%s' % quoteattr(c['ods']) if c.get('ods') else ''
    if kind == 'text':
        return '<table:table-cell office:value-type="string"%s>%s</table:table-cell>' % (f, text_xml(value))
    if kind == 'number':
        return '<table:table-cell office:value-type="float" office:value="%s"%s><text:p>%s</text:p></table:table-cell>' % (value, f, value)
    if kind == 'percentage':
        return '<table:table-cell table:style-name="cpct" office:value-type="percentage" office:value="%s"%s><text:p>x</text:p></table:table-cell>' % (value, f)
    if kind == 'currency':
        return '<table:table-cell table:style-name="ccur" office:value-type="currency" office:currency="USD" office:value="%s"%s><text:p>x</text:p></table:table-cell>' % (value, f)
    if kind in ('date', 'datetime'):
        style = 'cdate' if kind == 'date' else 'cdt'
        return '<table:table-cell table:style-name="%s" office:value-type="date" office:date-value="%s"%s><text:p>x</text:p></table:table-cell>' % (style, value, f)
    if kind == 'time':
        return '<table:table-cell table:style-name="ctime" office:value-type="time" office:time-value="%s"%s><text:p>x</text:p></table:table-cell>' % (value, f)
    if kind == 'boolean':
        return '<table:table-cell table:style-name="cbool" office:value-type="boolean" office:boolean-value="%s"%s><text:p>x</text:p></table:table-cell>' % (value, f)
    if kind == 'error':
        return '<table:table-cell office:value-type="float" office:value="0"%s><text:p>%s</text:p></table:table-cell>' % (f, escape(value))
    raise ValueError(kind)


def fods(sheets, null_date=None):
    settings = ''
    if null_date:
        settings = '<table:calculation-settings><table:null-date table:date-value="%s"/></table:calculation-settings>' % null_date
    body = []
    for name, rows in sheets:
        body.append('<table:table table:name=%s>' % quoteattr(name))
        for row in rows:
            if isinstance(row, tuple):  # (repeat, cells)
                repeat, cells = row
            else:
                repeat, cells = 1, row
            attr = ' table:number-rows-repeated="%d"' % repeat if repeat > 1 else ''
            body.append('<table:table-row%s>' % attr)
            for c in cells:
                if c is None:
                    body.append('<table:table-cell/>')
                elif 'repeat' in c:
                    x = cell_xml(c)
                    body.append(x.replace('<table:table-cell', '<table:table-cell table:number-columns-repeated="%d"' % c['repeat'], 1))
                else:
                    body.append(cell_xml(c))
            body.append('</table:table-row>')
        body.append('</table:table>')
    return '''<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>%s</office:automatic-styles>
<office:body><office:spreadsheet>%s%s</office:spreadsheet></office:body></office:document>
''' % (STYLES, settings, ''.join(body))


def C(kind, value, shown_type=None, shown=None, xlsx=None, ods=None, repeat=None, xlsx_shown=None):
    # shown: what LibreOffice stores (it drops a tab in a cell's text when it reads one);
    # xlsx_shown: what its .xlsx stores, where that differs.
    c = {'kind': kind, 'value': value, 'type': shown_type or kind, 'shown': shown if shown is not None else value,
         'xlsx': xlsx or '', 'ods': ods or '', 'xlsx_shown': xlsx_shown}
    if repeat:
        c['repeat'] = repeat
    return c


LEDGER = [
    ('Ledger', [
        [C('text', 'Name'), C('text', 'Amount'), C('text', 'When'), C('text', 'Time'), C('text', 'Paid'), C('text', 'Note')],
        [C('text', 'Smith, John'), C('number', '1234.5'), C('date', '2024-03-01'), C('time', 'PT12H30M00S', shown='12:30:00'),
         C('boolean', 'true', shown='TRUE'), C('text', 'He said "hi", then left')],
        [C('text', 'Line one\nLine two'), C('number', '-0.1'), C('datetime', '2024-03-01T08:15:30', shown='2024-03-01T08:15:30'),
         C('time', 'PT00H00M05S', shown='00:00:05'), C('boolean', 'false', shown='FALSE'), C('text', '  leading spaces')],
        [C('text', 'Dvořák ñ 東京 😀'), C('number', '1e+21', shown='1e+21'), C('date', '1900-03-01'), None,
         None, C('text', 'tab\there and  two', shown='tabhere and  two')],
        [C('number', '2469', xlsx='=B2*2', ods='of:=[.B2]*2'), C('error', '#DIV/0!', xlsx='=1/0', ods='of:=1/0'),
         C('text', 'xy', xlsx='="x"&"y"', ods='of:="x"&"y"'), C('boolean', 'true', shown='TRUE', xlsx='=B2>0', ods='of:=[.B2]>0'),
         C('percentage', '0.25', shown_type='number'), C('currency', '12.34', shown_type='number')],
        [C('number', '3'), C('text', '3'), C('text', ''), C('number', '0.000001', shown='1e-06'), C('number', '123456789012'),
         C('text', 'x<y & z>w')],
    ]),
    ('Second sheet', [
        [C('text', 'second')],
        [],
        [None, C('number', '42'), C('date', '1999-12-31')],
    ]),
]

DATE1904 = [
    ('Dates', [
        [C('date', '1904-01-02'), C('date', '2024-03-01'), C('datetime', '2000-02-29T23:59:59'), C('number', '5')],
    ]),
]

REPEATS = [
    ('Repeats', [
        [C('number', '7', repeat=3), None, C('text', 'after')],
        (3, [C('text', 'rep'), None, C('number', '1')]),
        (1000, []),
        [None, None, None, None, C('text', 'far')],
    ]),
]


def expected(sheets):
    lines = []
    for index, (name, rows) in enumerate(sheets):
        r = 0
        for row in rows:
            repeat, cells = row if isinstance(row, tuple) else (1, row)
            for rr in range(repeat):
                col = 0
                for c in cells:
                    n = c.get('repeat', 1) if c else 1
                    for k in range(n):
                        # An empty text shows as no cell.
                        if c is not None and not (c['kind'] == 'text' and c['value'] == '' and not c['xlsx']):
                            t = c['type']
                            if c['kind'] == 'error':
                                t = 'error'
                            shown = c['shown'].replace('\n', '\\n').replace('\t', '\\t')
                            xlsx_shown = c['xlsx_shown'] if c['xlsx_shown'] is not None else shown
                            lines.append('\t'.join([str(index), name, col_name(col) + str(r + 1), t, shown, c['xlsx'],
                                                    c['ods'], xlsx_shown]))
                        col += 1
                r += 1
    return '\n'.join(lines) + '\n'


def main():
    os.makedirs(OUT, exist_ok=True)
    work = tempfile.mkdtemp()
    try:
        for name, sheets, null in [('ledger', LEDGER, None), ('date1904', DATE1904, '1904-01-01'), ('repeats', REPEATS, None)]:
            path = os.path.join(work, name + '.fods')
            with open(path, 'w', encoding='utf-8') as f:
                f.write(fods(sheets, null))
            for fmt in ('xlsx', 'ods'):
                subprocess.run(['soffice', '--headless', '-env:UserInstallation=file://' + work + '/profile',
                                '--convert-to', fmt, '--outdir', OUT, path], check=True, stdout=subprocess.DEVNULL)
            with open(os.path.join(OUT, name + '.cells'), 'w', encoding='utf-8') as f:
                f.write(expected(sheets))
    finally:
        shutil.rmtree(work)


main()
