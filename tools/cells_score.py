"""Holds the cells a reader gave against the truth of the workbook (tools/cells_book.py):

    python3 cells_score.py TRUTH.csv ours LONG.csv [xls]
    python3 cells_score.py TRUTH.csv sheets DIR [xls]    (one CSV per sheet: DIR/<sheet>.csv, as the
                                                    peers write them; a grid, values as shown)

prints "given right wrong recall": cells given, cells equal to the truth at their place, cells
whose value differs from the truth at their place (a cell at a place the truth leaves empty
counts as wrong), and right / cells of the truth. Our long CSV is compared exactly (type and
value). The peers write values as shown: dates and times in the cell's format, percentages with
their sign, numbers rounded for display, dates with slashes, booleans as 1 and 0 where they lost
the format; those are brought to our forms first, and a number is right when it is the truth's
number as shown (rounded to the digits the peer wrote)."""
import csv
import math
import os
import re
import sys


def col_index(name):
    n = 0
    for ch in name:
        n = n * 26 + ord(ch) - 64
    return n - 1


def place(cell):
    m = re.fullmatch(r"([A-Z]+)([0-9]+)", cell)
    return int(m.group(2)) - 1, col_index(m.group(1))


def read_truth(path, xls):
    """The truth as the format holds it (an .xls keeps other values for some formulas), and the
    sheet's own value beside it: a peer that computes a formula again may show that one."""
    truth = {}
    with open(path, encoding="utf-8", newline="") as handle:
        rows = list(csv.reader(handle))
    for sheet, cell, kind, value, xls_kind, xls_value in rows[1:]:
        own = (kind, value)
        if xls and xls_kind:
            kind, value = xls_kind, xls_value
        truth[(sheet, place(cell))] = (kind, value, own)
    return truth


def shown_equal(kind, want, got):
    if kind != "text":
        got = got.strip()
    if kind in ("time", "text", "error"):
        return got == want
    if kind == "date":
        return got.replace("/", "-") == want
    if kind == "datetime":
        return got.replace("/", "-").replace(" ", "T") == want
    if kind == "boolean":
        # A peer that lost the boolean format shows the number: the value is kept.
        return got.upper() == want or got == {"TRUE": "1", "FALSE": "0"}[want]
    if kind == "number":
        text = got
        scale = 1.0
        if text.endswith("%"):
            text, scale = text[:-1], 0.01
        try:
            value = float(text.replace(",", "")) * scale
        except ValueError:
            return False
        truth = float(want)
        if value == truth:
            return True
        # Rounded for display: equal to the digits shown.
        digits = re.sub(r"[^0-9]", "", text.split("E")[0].split("e")[0]).lstrip("0")
        if not digits or truth == 0:
            return False
        significant = len(digits)
        return math.isclose(value, truth, rel_tol=10 ** (1 - significant))
    return False


def main():
    truth_path, mode, given = sys.argv[1], sys.argv[2], sys.argv[3]
    truth = read_truth(truth_path, sys.argv[4:] == ["xls"])
    right = wrong = count = 0
    if mode == "ours":
        with open(given, encoding="utf-8", newline="") as handle:
            rows = list(csv.reader(handle))
        for _file, sheet, cell, kind, value, _formula in rows[1:]:
            count += 1
            want = truth.get((sheet, place(cell)))
            if kind == "lost":
                if want is None:
                    wrong += 1  # no cell there at all
                continue
            if want and want[:2] == (kind, value):
                right += 1
            else:
                wrong += 1
    else:
        sheets = {name for name, _ in truth}
        for sheet in sheets:
            path = os.path.join(given, sheet + ".csv")
            if not os.path.exists(path):
                continue
            with open(path, encoding="utf-8", errors="replace", newline="") as handle:
                grid = list(csv.reader(handle))
            for r, line in enumerate(grid):
                for c, value in enumerate(line):
                    if value == "":
                        continue
                    count += 1
                    want = truth.get((sheet, (r, c)))
                    if want and (shown_equal(want[0], want[1], value) or shown_equal(*want[2], value)):
                        right += 1
                    else:
                        wrong += 1
                        if os.environ.get("CELLS_SCORE_SHOW"):
                            print(sheet, r, c, repr(value), want, file=sys.stderr)
    print(count, right, wrong, f"{right / len(truth):.3f}")


if __name__ == "__main__":
    main()
