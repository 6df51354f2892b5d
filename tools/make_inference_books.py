"""Writes the sheets of the workbooks that the inference past a hole is measured on, as CSV, with
the distinct words of their text cells: made-up words of a vocabulary of our own, common ones
often and rare ones seldom, as in real text, so that no test or fixture has seen them.

  python3 tools/make_inference_books.py OUTPUT_DIR

OUTPUT_DIR receives NAME.csv and NAME.words (one distinct text-cell word a line) for each book.
"""
import csv
import random
import sys

from workbook_words import words_of

ONSETS = ["b", "br", "c", "ch", "d", "dr", "f", "fl", "g", "gr", "h", "k", "l", "m", "n", "p", "pl",
          "qu", "r", "s", "sh", "st", "t", "th", "tr", "v", "w", "z"]
VOWELS = ["a", "e", "i", "o", "u", "ai", "ea", "oo", "ou", "y"]
CODAS = ["", "", "", "n", "r", "l", "s", "t", "m", "nd", "st", "ck", "ng", "x"]


def vocabulary(rng, count):
    words = set()
    while len(words) < count:
        syllables = rng.choice((1, 2, 2, 3))
        words.add("".join(rng.choice(ONSETS) + rng.choice(VOWELS) + rng.choice(CODAS)
                          for _ in range(syllables)))
    return sorted(words)


def zipf_picker(rng, words):
    weights = [1.0 / (rank + 1) for rank in range(len(words))]
    shuffled = words[:]
    rng.shuffle(shuffled)
    return lambda: rng.choices(shuffled, weights)[0]


def sentence(pick, rng, low, high):
    return " ".join(pick() for _ in range(rng.randint(low, high)))


def name(rng, firsts, lasts):
    return f"{rng.choice(firsts).capitalize()} {rng.choice(lasts).capitalize()}"


def books(rng):
    words = vocabulary(rng, 2400)
    pick = zipf_picker(rng, words[:1600])
    firsts, lasts, places = words[1600:1800], words[1800:2100], words[2100:2400]
    # An order book: 1,500 rows of three text cells.
    orders = [["Customer", "Item", "Note"]]
    for _ in range(1500):
        orders.append([name(rng, firsts, lasts), sentence(pick, rng, 2, 3), sentence(pick, rng, 4, 9)])
    yield "orders", orders
    # Field notes: 600 rows of text and numbers mixed.
    notes = [["Site", "Date", "Observer", "Count", "Remarks"]]
    for row in range(600):
        notes.append([rng.choice(places).capitalize(), f"2025-{1 + row % 12:02d}-{1 + row % 28:02d}",
                      name(rng, firsts, lasts), str(rng.randint(0, 500)), sentence(pick, rng, 3, 12)])
    yield "fieldnotes", notes
    # A catalogue: 3,000 rows of two short texts.
    catalogue = [["Title", "Shelf"]]
    for _ in range(3000):
        catalogue.append([sentence(pick, rng, 1, 4).capitalize(), rng.choice(places).upper()])
    yield "catalogue", catalogue


def main():
    out = sys.argv[1]
    rng = random.Random(20261213)
    for title, rows in books(rng):
        with open(f"{out}/{title}.csv", "w", newline="", encoding="utf-8") as handle:
            csv.writer(handle).writerows(rows)
        distinct = {}
        for row in rows:
            for cell in row:
                # Numbers and dates are not text cells.
                if not cell.replace("-", "").isdigit():
                    for word in words_of(cell):
                        distinct.setdefault(word, None)
        with open(f"{out}/{title}.words", "w", encoding="utf-8") as handle:
            handle.write("\n".join(distinct) + "\n")


if __name__ == "__main__":
    main()
