"""Makes LibreOffice .xls workbooks of made-up words in several shapes, for the tests and the
measurement of the sector reassembly: a flat OpenDocument sheet of our own per shape, converted by
LibreOffice headless.

usage: python3 tools/make-xls-sector-books.py OUT_DIR [SHAPE...]
Writes OUT_DIR/SHAPE.xls for each shape (default: every shape but tally, the test fixture:
python3 tools/make-xls-sector-books.py tests/data/unpack tally). Rerunnable: the same shape gives
the same cells.
"""
import os
import random
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape

# name: (sheets, rows, text columns, words a text cell, number columns, seed, accented words)
SHAPES = {
    # tests/data/unpack/tally.xls: a shared-string table that runs past the workbook stream's
    # 126th sector, so that the sector table's second sector lies among its strings.
    "tally": (1, 400, 1, (20, 26), 0, 10, False),
    "rows1500": (1, 1500, 3, (1, 4), 0, 11, False),
    "rows500": (1, 500, 3, (1, 4), 0, 12, False),
    "rows5000": (1, 5000, 3, (1, 4), 0, 13, False),
    "wide": (1, 250, 24, (1, 4), 0, 14, False),
    "sheets3": (3, 900, 3, (1, 4), 0, 15, False),
    "mixed": (1, 2000, 3, (1, 4), 3, 16, False),
    "accents": (1, 1500, 3, (1, 4), 0, 17, True),
    "long": (1, 1200, 2, (10, 30), 0, 19, False),
    # past 109 sectors of the sector table: the header lists the rest in sectors of their own
    "big": (2, 45000, 4, (1, 4), 0, 18, False),
}

CONSONANTS = "bcdfghjklmnprstvwz"
VOWELS = "aeiou"


def made_up_word(rng, accents):
    word = "".join(rng.choice(CONSONANTS) + rng.choice(VOWELS) for _ in range(rng.randint(2, 4)))
    if accents and rng.random() < 0.3:
        i = rng.randrange(len(word))
        word = word[:i] + rng.choice("éüøåñçłž") + word[i + 1:]
    return word


def fods(sheets, rows, texts, words, numbers, seed, accents):
    rng = random.Random(seed)
    vocabulary = [made_up_word(rng, accents) for _ in range(4000)]
    # Some words common, most rare, as in real text.
    weights = [1 / (k + 1) ** 0.8 for k in range(len(vocabulary))]
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
           'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
           'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
           'office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">']
    out.append("<office:body><office:spreadsheet>")
    for _ in range(sheets):
        out.append(f'<table:table table:name="{made_up_word(rng, False).capitalize()}">')
        for _ in range(rows):
            cells = [("t", " ".join(rng.choices(vocabulary, weights, k=rng.randint(*words))))
                     for _ in range(texts)]
            cells += [("n", rng.randint(0, 10**6)) for _ in range(numbers)]
            rng.shuffle(cells)
            out.append("<table:table-row>")
            for kind, value in cells:
                if kind == "t":
                    out.append('<table:table-cell office:value-type="string">'
                               f"<text:p>{escape(value)}</text:p></table:table-cell>")
                else:
                    out.append(f'<table:table-cell office:value-type="float" office:value="{value}">'
                               f"<text:p>{value}</text:p></table:table-cell>")
            out.append("</table:table-row>")
        out.append("</table:table>")
    out.append("</office:spreadsheet></office:body></office:document>")
    return "\n".join(out)


def main():
    out = os.path.abspath(sys.argv[1])
    names = sys.argv[2:] or [name for name in SHAPES if name != "tally"]
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        for name in names:
            with open(f"{work}/{name}.fods", "w", encoding="utf-8") as handle:
                handle.write(fods(*SHAPES[name]))
        subprocess.run(["soffice", f"-env:UserInstallation=file://{work}/profile", "--headless", "--norestore",
                        "--nologo", "--convert-to", "xls:MS Excel 97", "--outdir", out]
                       + [f"{work}/{name}.fods" for name in names],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
