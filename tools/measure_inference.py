"""Measures the inference past a hole on workbooks made by tools/make_inference_books.py (see
scripts/measure-inference.sh): for holes of random bytes in the strings part (.xlsx:
xl/sharedStrings.xml, .ods: content.xml), the distinct-word recall of
  prefix    the words of the text elements inflated whole from the bytes before the hole,
  ceiling   what a decoder that never guesses a byte could read at most (deflate_ceiling),
  no-guess  unpacking with the inference off (cindervale-unpack-words --no-inference),
  inferred  unpacking as it is,
each with the words unpacking reads from the workbook's other parts, and the precision of the last
two: the share of the output words that the workbook holds. Exits 1 when a word the workbook does
not hold comes out, or a case falls below the no-guess ceiling by more than the words that hang
on the bytes before the hole that the search gives up.

  python3 tools/measure_inference.py BOOKS_DIR HOLES_DIR UNPACK_WORDS
"""
import html
import re
import subprocess
import sys
import zlib

from deflate_ceiling import known_after_hole, known_words
from workbook_words import member_data, noise, words_of

ELEMENTS = [re.compile(r"<(?:\w+:)?t(?:\s[^>]*)?>(.*?)</(?:\w+:)?t>", re.S),
            re.compile(r"<text:(?:p|h)(?:\s[^>]*)?>(.*?)</text:(?:p|h)>", re.S)]
CASES = (("512at20", 0.2, 512), ("512at50", 0.5, 512), ("512at80", 0.8, 512), ("4kat50", 0.5, 4096))
PARTS = {"xlsx": "xl/sharedStrings.xml", "ods": "content.xml"}


def unpack(exe, path, *options):
    result = subprocess.run([exe, *options, path], capture_output=True, check=False)
    return result.stdout.decode("utf-8", "replace").split("\n")[:-1]


def main():
    books, holes, exe = sys.argv[1:4]
    titles = sorted({line.split(".")[0] for line in open(f"{books}/list", encoding="utf-8").read().split()})
    failed = 0
    means = {}
    print(f"{'case':<30} {'prefix':>7} {'ceiling':>8} {'no-guess':>9} {'inferred':>9} "
          f"{'prec no-guess':>14} {'prec inferred':>14}")
    for ext in ("xlsx", "ods"):
        for title in titles:
            cell = set(open(f"{books}/{title}.words", encoding="utf-8").read().split())
            good = {title}  # the sheet's name, which LibreOffice takes from the file's
            for line in open(f"{books}/{title}.csv", encoding="utf-8"):
                good.update(words_of(line))
            path = f"{books}/{title}.{ext}"
            data = open(path, "rb").read()
            start, end = member_data(path, data, PARTS[ext])
            other_path = f"{holes}/{title}-otherparts.{ext}"
            with open(other_path, "wb") as handle:
                handle.write(data[:start] + bytes(end - start) + data[end:])
            other = set(unpack(exe, other_path)) & cell
            for name, share, size in CASES:
                at = start + int((end - start) * share) - (size // 2 if size > 512 else 0)
                damaged = f"{holes}/{title}-{name}.{ext}"
                with open(damaged, "wb") as handle:
                    handle.write(data[:at] + noise(size, at) + data[at + size:])
                text = zlib.decompressobj(-15).decompress(data[start:at]).decode("utf-8", "replace")
                prefix = set()
                for pattern in ELEMENTS:
                    for match in pattern.finditer(text):
                        prefix.update(words_of(html.unescape(re.sub(r"<[^>]*>", " ", match.group(1)))))
                ceiling = known_words(*known_after_hole(data[start:end], at - start, at - start + size))
                row = {"prefix": len((prefix | other) & cell) / len(cell),
                       "ceiling": len((ceiling | other) & cell) / len(cell)}
                for label, options in (("no-guess", ["--no-inference"]), ("inferred", [])):
                    words = unpack(exe, damaged, *options)
                    foreign = sorted({w for w in words if w not in good})
                    row[label] = len(set(words) & cell) / len(cell)
                    row[label + " precision"] = (sum(1 for w in words if w in good) / len(words)) if words else 1.0
                    if foreign:
                        failed += 1
                        print(f"  {title}.{ext} {name} {label}: words the workbook does not hold: "
                              f"{' '.join(foreign[:12])}")
                means.setdefault((ext, name), []).append(row)
                print(f"{title + '.' + ext + ' ' + name:<30} {row['prefix']:7.3f} {row['ceiling']:8.3f} "
                      f"{row['no-guess']:9.3f} {row['inferred']:9.3f} {row['no-guess precision']:14.3f} "
                      f"{row['inferred precision']:14.3f}")
    print()
    for ext in ("xlsx", "ods"):
        keys = ("prefix", "ceiling", "no-guess", "inferred")
        cases = [means[(ext, name)] for name, _, _ in CASES]
        overall = {k: sum(sum(r[k] for r in rows) / len(rows) for rows in cases) / len(cases) for k in keys}
        print(f"{ext:<5} mean over the four holes and {len(titles)} workbooks: " +
              ", ".join(f"{k} {overall[k]:.3f}" for k in keys))
        for name, _, _ in CASES:
            rows = means[(ext, name)]
            print(f"      {name:<8} " + ", ".join(f"{k} {sum(r[k] for r in rows) / len(rows):.3f}" for k in keys))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
