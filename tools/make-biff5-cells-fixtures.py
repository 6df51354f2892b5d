#!/usr/bin/env python3
"""Writes the Excel 5.0/95 (BIFF5/BIFF7) fixtures of the cell reader's tests: sheets of our own,
written as .fods, turned into .xlsx by LibreOffice headless (which no longer writes BIFF5), and
from there into BIFF7 by Gnumeric's ssconvert; the cells put in each sheet are written beside it
(<name>.cells.csv: sheet,cell,type,value). The text stays within Windows-1252, the code page the
BIFF7 files are written in (characters outside it come out as '?').

One more, biff5-utf16.xls, is the every-type sheets taken to BIFF7 from LibreOffice's .xls
(BIFF8) instead: Gnumeric keeps that workbook's code page, 1200, and writes each string with a
character beyond ASCII as UTF-16 bytes, the others as 8-bit bytes, which no reader can tell
apart (LibreOffice and Gnumeric read them wrong). Its truth is the sheets put in.

Rerunnable; the random cells are seeded.

usage: tools/make-biff5-cells-fixtures.py [OUTDIR]   (default tests/data/cells/xls)
"""
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("xls_fixtures", os.path.join(HERE, "make-xls-cells-fixtures.py"))
xls = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(xls)


def every_type_sheets():
    """The BIFF8 fixture's sheets, the text beyond Windows-1252 replaced by text of its upper half."""
    sheets = xls.every_type_sheets()
    ledger = sheets[0][1]
    ledger[0][5] = ("text", "Œuvre – “quoted” … ‰ Š ž", None)
    ledger.append([("text", "Lumière naïve café", None), ("text", "Straße", None)])
    return sheets


def ledger_sheets(seed):
    """The big ledger's rows, fewer of them, with words of Windows-1252 only."""
    sheets = xls.big_sheets(seed)
    out = []
    for name, rows in sheets:
        kept = []
        for row in rows[: 160 if name == "Accounts" else 60]:
            kept.append([(kind, value.replace("森林", "forêt") if kind == "text" else value, formula)
                         for kind, value, formula in row])
        out.append((name, kept))
    return out


def convert(fods, work, via="xlsx"):
    """fods -> `via` by LibreOffice -> BIFF7 by Gnumeric; returns the BIFF7 file's path."""
    with tempfile.TemporaryDirectory() as profile:
        subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to", via,
                        "--outdir", work, fods], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    between = fods[:-len(".fods")] + "." + via
    biff7 = fods[:-len(".fods")] + "-biff7.xls"
    subprocess.run(["ssconvert", "-T", "Gnumeric_Excel:excel_biff7", between, biff7], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return biff7


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "tests", "data", "cells", "xls")
    os.makedirs(outdir, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        for name, sheets, null_date, via in [("biff5-every-type", every_type_sheets(), None, "xlsx"),
                                             ("biff5-ledger", ledger_sheets(18), None, "xlsx"),
                                             ("biff5-dates1904", xls.date1904_sheets(), "1904-01-01", "xlsx"),
                                             ("biff5-utf16", every_type_sheets(), None, "xls")]:
            fods = os.path.join(work, name + ".fods")
            xls.write_fods(fods, sheets, null_date)
            shutil.copy(convert(fods, work, via), os.path.join(outdir, name + ".xls"))
            xls.write_expected(os.path.join(outdir, name + ".cells.csv"), sheets)


if __name__ == "__main__":
    main()
