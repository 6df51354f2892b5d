"""Holds the cells a reader gave against the truth of the workbook (tools/cells_book.py):

    python3 cells_score.py TRUTH.csv ours LONG.csv [xls]
    python3 cells_score.py TRUTH.csv sheets DIR [xls]    (one CSV per sheet: DIR/<sheet>.csv, as the
                                                    peers write them; a grid, values as shown)
    python3 cells_score.py --corpus DIR CINDERVALE_CELLS (every workbook under DIR beside its truth
                                                    NAME.cells.csv, by writer: see corpus())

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
import subprocess
import sys
import tempfile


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
    for row in rows[1:]:
        # A truth of sheet,cell,type,value only (tools/make-corpus.py) holds no other .xls value.
        sheet, cell, kind, value, xls_kind, xls_value = (row + ["", ""])[:6]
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


def score_ours(truth, given_csv):
    """(right, wrong) of our long CSV against the truth."""
    right = wrong = 0
    with open(given_csv, encoding="utf-8", newline="") as handle:
        rows = list(csv.reader(handle))
    for _file, sheet, cell, kind, value, _formula, _checked in rows[1:]:
        want = truth.get((sheet, place(cell)))
        if kind == "lost":
            if want is None:
                wrong += 1  # no cell there at all
            elif want[:2] == ("lost", ""):
                right += 1  # the file holds no value there: lost is all there is to give
        elif want and want[:2] == (kind, value):
            right += 1
        else:
            wrong += 1
    return right, wrong


def corpus(folder, program):
    """Every workbook under folder that has its truth beside it (NAME.cells.csv for the workbook
    NAME, or for NAME.xlsx, NAME.ods or NAME.xls), read by cindervale-cells and held against it.
    The writer is the first folder below folder (the folder's own name for files in it). Prints per
    writer the files, the truth's cells, recall (right / cells) and wrong cells (another value at a
    place, or a value where the sheet has none), then each file below recall 1 or with a wrong
    cell."""
    books = []
    for root, _dirs, names in os.walk(folder):
        for name in names:
            if not name.endswith(".cells.csv"):
                continue
            stem = os.path.join(root, name[:-len(".cells.csv")])
            book = next((b for b in [stem] + [f"{stem}.{e}" for e in ("xlsx", "ods", "xls")] if os.path.isfile(b)),
                        None)
            if book:
                books.append((book, os.path.join(root, name)))
    writers = {}
    shortfalls = []
    with tempfile.TemporaryDirectory() as work:
        for book, truth_path in sorted(books):
            relative = os.path.relpath(book, folder)
            writer = relative.split(os.sep)[0] if os.sep in relative else os.path.basename(os.path.abspath(folder))
            truth = read_truth(truth_path, False)
            given = os.path.join(work, "given.csv")
            with open(given, "wb") as out:
                subprocess.run([program, book], stdout=out, stderr=subprocess.DEVNULL)
            right, wrong = score_ours(truth, given) if os.path.getsize(given) else (0, 0)
            totals = writers.setdefault(writer, [0, 0, 0, 0])
            for i, n in enumerate((1, len(truth), right, wrong)):
                totals[i] += n
            if right < len(truth) or wrong:
                shortfalls.append((relative, right / len(truth) if truth else 1.0, wrong))
    print(f"{'writer':<14} {'files':>5} {'cells':>6} {'recall':>7} {'wrong':>6}")
    every = [0, 0, 0, 0]
    for writer in sorted(writers):
        files, cells, right, wrong = writers[writer]
        every = [a + b for a, b in zip(every, writers[writer])]
        print(f"{writer:<14} {files:>5} {cells:>6} {right / cells if cells else 1:>7.3f} {wrong:>6}")
    files, cells, right, wrong = every
    print(f"{'all':<14} {files:>5} {cells:>6} {right / cells if cells else 1:>7.3f} {wrong:>6}")
    if shortfalls:
        print("Files below recall 1 or with wrong cells:")
        for relative, recall, wrong in shortfalls:
            print(f"  {relative:<40} recall {recall:.3f}, wrong {wrong}")


def main():
    if sys.argv[1] == "--corpus":
        corpus(sys.argv[2], sys.argv[3])
        return
    truth_path, mode, given = sys.argv[1], sys.argv[2], sys.argv[3]
    truth = read_truth(truth_path, sys.argv[4:] == ["xls"])
    right = wrong = count = 0
    if mode == "ours":
        with open(given, encoding="utf-8", newline="") as handle:
            count = len(list(csv.reader(handle))) - 1
        right, wrong = score_ours(truth, given)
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
