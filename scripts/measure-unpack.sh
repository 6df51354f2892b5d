#!/usr/bin/env bash
# Measures how well workbooks are unpacked, against the raw scan, and how fast.
#
# 1. Words. Workbooks made by LibreOffice headless from a sheet of our own (tools/make-unpack-
#    fixtures.sh, LEDGER_ROWS rows of five cells, default 800: about 4000 cells) in .xlsx, .ods
#    and .xls, intact and damaged: cut at 60% of the file, cut in the middle of the strings part,
#    512 bytes overwritten inside the strings part, the central directory (zip) or the compound
#    file's header sector (xls) zeroed. For each file, with unpacking (cindervale-unpack-words)
#    and with the raw scan (cindervale-words --lf):
#      recall     share of the distinct words of the text cells found
#      precision  share of the output words that are words of the document's cells (text cells,
#                 and the numbers as shown, which an .ods keeps as text too)
#      before     for a damaged file: share of the cell words whose bytes lie wholly before the
#                 damage (complete elements of the inflated prefix; strings that end before it),
#                 for bytes overwritten in a zip part those that end 4 KiB of text before it
#                 that unpacking found
#      after      for an .xls with bytes overwritten: the same for the strings of the records
#                 after the damaged one
#    against the goals: intact, directory or header zeroed: recall >= 0.99; cut short: before = 1;
#    overwritten: before = 1 (.xls: after = 1); and everywhere precision 1: no word that the
#    workbook does not hold.
#    Holes inside the strings part (.xlsx: xl/sharedStrings.xml, .ods: content.xml), for the
#    search past damage: 512 random bytes at 20%, 50% and 80% of the part's compressed bytes, and
#    4 KiB at 50%; for each, recall and precision as above and "before" (must stay 1), and per
#    format the average recall over the four cases against the goal 0.85, precision 1, and the
#    best recall of a decoder that never guesses a byte, counted over the same words.
# 2. Speed and memory. Workbooks of about BIG_MB MB: a LibreOffice .xlsx of BIG_ROWS rows
#    (default 20000) with copies of its first sheet's compressed part added as further sheets,
#    and the .ods of the same rows with copies of its content part added as embedded objects'
#    content, unpacked by cindervale-unpack-words against `unzip -p FILE > /dev/null`, side by
#    side in RUNS rounds (default 5), medians; goal at most 1.5 times unzip. Peak memory by GNU
#    time; goal at most the file's size + 64 MiB + the words' size. The .xlsx also with 512 random
#    bytes in the middle of its first sheet part, against the intact one (no search runs on an
#    intact file, so its time is the prefix-only time): goal at most 3 times that.
#
# usage: scripts/measure-unpack.sh [BUILD_DIR]      (default: build beside this folder; needs the
#        targets cindervale-unpack-words and cindervale-words)
# environment: LEDGER_ROWS, BIG_ROWS, BIG_MB (default 100), RUNS,
#              CINDERVALE_UNPACK_WORK (default /tmp/cindervale-unpack-measure; the big workbook is
#              kept there and reused)
# Exits 1 when a goal is missed, after printing everything.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=measure-common.sh
source "$repo/scripts/measure-common.sh"
build=${1:-$repo/build}
unpack=$build/bin/cindervale-unpack-words
raw=$build/bin/cindervale-words
work=${CINDERVALE_UNPACK_WORK:-/tmp/cindervale-unpack-measure}
rows=${LEDGER_ROWS:-800}
big_rows=${BIG_ROWS:-20000}
big_mb=${BIG_MB:-100}
runs=${RUNS:-5}

for program in "$unpack" "$raw"; do
    if [[ ! -x $program ]]; then
        echo "measure-unpack: $program is missing; build the targets cindervale-unpack-words and cindervale-words" >&2
        exit 2
    fi
done
if ! command -v unzip >/dev/null; then
    apt-get install -y --no-install-recommends unzip >/dev/null
fi
if [[ ! -x /usr/bin/time ]]; then
    echo "measure-unpack: GNU time (/usr/bin/time) is missing; bash scripts/install-deps.sh installs it" >&2
    exit 2
fi
export LC_ALL=C.UTF-8

mkdir -p "$work"
work=$(cd "$work" && pwd)
books=$work/books
rm -rf "$books" "$work/fixtures" "$work/out"
mkdir -p "$books" "$work/out"

# 1. The workbooks and their damaged copies.
echo "making workbooks of $rows rows with LibreOffice ..."
LEDGER_ROWS=$rows bash "$repo/tools/make-unpack-fixtures.sh" "$work/fixtures" >/dev/null
PYTHONPATH="$repo/tools" python3 - "$work/fixtures" "$books" <<'PY'
import html
import re
import struct
import sys
import zipfile
import zlib

from workbook_words import central_directory, folder_files, junk, member_data, words_of

src, out = sys.argv[1], sys.argv[2]
read, write = folder_files(src, out)


# --- zip workbooks: which words lie before an offset -------------------------------------------
# The inflated text right before overwritten bytes is trusted only as far as the damage shows not
# to reach it (damage decoded in step looks like text for a while): the words of the last 4 KiB
# before it need not come out.
MARGIN = 4096
ELEMENTS = [re.compile(r"<(?:\w+:)?t(?:\s[^>]*)?>(.*?)</(?:\w+:)?t>", re.S),
            re.compile(r"<text:(?:p|h)(?:\s[^>]*)?>(.*?)</text:(?:p|h)>", re.S)]
SHEET_NAME = re.compile(r"<sheet\s[^>]*name=\"([^\"]*)\"")


def texts_of_xml(xml):
    """The text of the complete text-bearing elements of a part (or of its prefix)."""
    for pattern in ELEMENTS:
        for match in pattern.finditer(xml):
            yield html.unescape(re.sub(r"<[^>]*>", " ", match.group(1)))
    for match in SHEET_NAME.finditer(xml):
        yield html.unescape(match.group(1))


def zip_words_before(path, data, offset, margin=0):
    """The words of the text parts whose compressed bytes lie before offset, less the last margin
    bytes of the text they inflate to."""
    words = set()
    with zipfile.ZipFile(f"{src}/{path}") as archive:
        for info in archive.infolist():
            if not info.filename.endswith(".xml"):
                continue
            local = info.header_offset
            name_length, extra_length = struct.unpack_from("<HH", data, local + 26)
            start = local + 30 + name_length + extra_length
            end = min(start + info.compress_size, offset)
            if end <= start:
                continue
            if info.compress_type == zipfile.ZIP_DEFLATED:
                inflater = zlib.decompressobj(-15)
                try:
                    text = inflater.decompress(data[start:end])
                except zlib.error:
                    text = b""
            else:
                text = data[start:end]
            if end == offset and margin:
                text = text[:max(0, len(text) - margin)]
            for piece in texts_of_xml(text.decode("utf-8", "replace")):
                words.update(words_of(piece))
    return words




# --- xls: the strings and where their bytes lie --------------------------------------------------
def biff_strings(data):
    """(first byte, byte after the last, text) of each string of the SST, sheet names and labels,
    walking the workbook stream's records in physical order (LibreOffice writes it in one run)."""
    at = data.index(b"\x09\x08\x10\x00\x00\x06")
    records = []  # (id, payload offset, payload length)
    while at + 4 <= len(data):
        rid, length = struct.unpack_from("<HH", data, at)
        if rid == 0 or length > 8224 or at + 4 + length > len(data):
            break
        records.append((rid, at + 4, length))
        at += 4 + length
    strings = []
    i = 0
    while i < len(records):
        rid, start, length = records[i]
        if rid == 0x0085:  # BOUNDSHEET8
            cch, flags = data[start + 6], data[start + 7]
            width = 2 if flags & 1 else 1
            raw = data[start + 8:start + 8 + cch * width]
            strings.append((start, start + 8 + cch * width, raw.decode("utf-16-le" if width == 2 else "cp1252")))
        elif rid == 0x0204:  # LABEL
            cch, flags = struct.unpack_from("<HB", data, start + 6)
            width = 2 if flags & 1 else 1
            raw = data[start + 9:start + 9 + cch * width]
            strings.append((start, start + 9 + cch * width, raw.decode("utf-16-le" if width == 2 else "cp1252")))
        elif rid == 0x00FC:  # SST and its CONTINUE records
            pieces = [(start, length)]
            while i + 1 < len(records) and records[i + 1][0] == 0x003C:
                i += 1
                pieces.append((records[i][1], records[i][2]))
            _, unique = struct.unpack_from("<II", data, start)
            piece, pos = 0, start + 8

            def take(count):
                nonlocal piece, pos
                taken = b""
                while count > 0:
                    left = pieces[piece][0] + pieces[piece][1] - pos
                    if left == 0:
                        piece += 1
                        pos = pieces[piece][0]
                        continue
                    n = min(left, count)
                    taken += data[pos:pos + n]
                    pos += n
                    count -= n
                return taken

            for _ in range(unique):
                if pos == pieces[piece][0] + pieces[piece][1]:
                    piece += 1
                    pos = pieces[piece][0]
                first = pos
                cch, flags = struct.unpack("<HB", take(3))
                runs = struct.unpack("<H", take(2))[0] if flags & 0x08 else 0
                phonetic = struct.unpack("<I", take(4))[0] if flags & 0x04 else 0
                text = ""
                left = cch
                while left > 0:
                    room = pieces[piece][0] + pieces[piece][1] - pos
                    if room == 0:  # the characters go on in a CONTINUE, after a new flag byte
                        piece += 1
                        pos = pieces[piece][0]
                        flags = data[pos]
                        pos += 1
                        room = pieces[piece][1] - 1
                    width = 2 if flags & 1 else 1
                    n = min(left, room // width)
                    raw = take(n * width)
                    text += raw.decode("utf-16-le" if width == 2 else "cp1252")
                    left -= n
                last = pos
                take(4 * runs + phonetic)
                strings.append((first, last, text))
        i += 1
    return strings, records


def xls_words(strings, lo, hi):
    words = set()
    for first, last, text in strings:
        if first >= lo and last <= hi:
            words.update(words_of(text))
    return words


cell_words = set(open(f"{src}/cell-words.txt", encoding="utf-8").read().split())
expect = {}  # name -> (before words, after words or None)

for book, part in (("ledger.xlsx", "xl/sharedStrings.xml"), ("ledger.ods", "content.xml")):
    data = read(book)
    ext = book.split(".")[1]
    start, end = member_data(f"{src}/{book}", data, part)
    write(f"{ext}-intact.{ext}", data)
    cut = len(data) * 6 // 10
    write(f"{ext}-cut60.{ext}", data[:cut])
    expect[f"{ext}-cut60.{ext}"] = (zip_words_before(book, data, cut), None)
    cut = (start + end) // 2
    write(f"{ext}-cutstrings.{ext}", data[:cut])
    expect[f"{ext}-cutstrings.{ext}"] = (zip_words_before(book, data, cut), None)
    at = start + (end - start) * 2 // 5
    assert at + 512 < end
    write(f"{ext}-overwritten.{ext}", data[:at] + junk(512, 7) + data[at + 512:])
    expect[f"{ext}-overwritten.{ext}"] = (zip_words_before(book, data, at, MARGIN), None)
    directory = central_directory(data)
    write(f"{ext}-nodirectory.{ext}", data[:directory] + bytes(len(data) - directory))

data = read("ledger.xls")
strings, records = biff_strings(data)
found = set()
for _, _, text in strings:
    found.update(words_of(text))
missing = cell_words - found
assert not missing, f"the record walk missed words of the .xls: {sorted(missing)[:5]}"
sst = [r for r in records if r[0] in (0x00FC, 0x003C)]
sst_start, sst_end = sst[0][1] - 4, sst[-1][1] + sst[-1][2]
write("xls-intact.xls", data)
cut = len(data) * 6 // 10
write("xls-cut60.xls", data[:cut])
expect["xls-cut60.xls"] = (xls_words(strings, 0, cut), None)
cut = (sst_start + sst_end) // 2
write("xls-cutstrings.xls", data[:cut])
expect["xls-cutstrings.xls"] = (xls_words(strings, 0, cut), None)
at = sst_start + (sst_end - sst_start) * 2 // 5
write("xls-overwritten.xls", data[:at] + junk(512, 11) + data[at + 512:])
clean = min(r[1] - 4 for r in records if r[1] - 4 >= at + 512)  # the first record after the damage
expect["xls-overwritten.xls"] = (xls_words(strings, 0, at), xls_words(strings, clean, len(data)))
write("xls-noheader.xls", bytes(512) + data[512:])

with open(f"{out}/expected.txt", "w", encoding="utf-8") as handle:
    for name, (before, after) in sorted(expect.items()):
        handle.write(f"{name}\tbefore\t{' '.join(sorted(before & cell_words))}\n")
        if after is not None:
            handle.write(f"{name}\tafter\t{' '.join(sorted(after & cell_words))}\n")
PY

for file in "$books"/*-*.*; do
    name=$(basename "$file")
    "$unpack" "$file" >"$work/out/$name.unpack"
    "$raw" --lf "$file" >"$work/out/$name.raw"
done

words_status=0
python3 - "$work/fixtures" "$books" "$work/out" <<'PY' || words_status=$?
import sys

src, books, out = sys.argv[1:]
cell_words = set(open(f"{src}/cell-words.txt", encoding="utf-8").read().split())
number_words = set(open(f"{src}/number-words.txt", encoding="utf-8").read().split())
good = cell_words | number_words
expected = {}
for line in open(f"{books}/expected.txt", encoding="utf-8"):
    name, kind, words = line.rstrip("\n").split("\t")
    expected[(name, kind)] = set(words.split())

DAMAGES = ["intact", "nodirectory", "noheader", "cut60", "cutstrings", "overwritten"]
missed = 0


def rates(words):
    found = set(words) & cell_words
    recall = len(found) / len(cell_words)
    precision = sum(1 for w in words if w in good) / len(words) if words else 1.0
    return recall, precision


print(f"{len(cell_words)} distinct words in the text cells; recall / precision / words output")
print(f"{'file':<22} {'raw scan':>22}   {'unpacking':>22}  {'before':>11} {'after':>11}  goal")
for ext in ("xlsx", "ods", "xls"):
    for damage in DAMAGES:
        name = f"{ext}-{damage}.{ext}"
        try:
            unpacked = open(f"{out}/{name}.unpack", encoding="utf-8").read().split("\n")[:-1]
        except FileNotFoundError:
            continue
        rawrows = open(f"{out}/{name}.raw", encoding="utf-8", errors="replace").read().split("\n")[:-1]
        r_raw, p_raw = rates(rawrows)
        r_up, p_up = rates(unpacked)
        before = expected.get((name, "before"))
        after = expected.get((name, "after"))
        found = set(unpacked)
        cells = []
        for part in (before, after):
            if part is None:
                cells.append(f"{'':>11}")
            else:
                share = len(part & found) / len(part) if part else 1.0
                cells.append(f"{share:.3f}/{len(part):<5}")
        if damage in ("intact", "nodirectory", "noheader"):
            ok = r_up >= 0.99 and p_up == 1.0
            goal = "recall>=.99 prec=1"
        else:
            whole = all(part is None or part <= found for part in (before, after))
            ok = whole and p_up == 1.0
            goal = f"before{'+after' if after is not None else ''}=1 prec=1"
        missed += not ok
        print(f"{name:<22} {r_raw:.3f} {p_raw:.3f} {len(rawrows):>8}   {r_up:.3f} {p_up:.3f} {len(unpacked):>8}"
              f"  {cells[0]} {cells[1]}  {goal}: {'ok' if ok else 'MISSED'}")
        lost = sorted((before or set()) - found) + sorted((after or set()) - found)
        if lost:
            print(f"{'':<24}lost before/after the damage: {' '.join(lost[:8])}{' ...' if len(lost) > 8 else ''}")
        noise = sorted({w for w in unpacked if w not in good})
        if noise and p_up < 1.0:
            print(f"{'':<24}not cell words: {' '.join(noise[:8])}{' ...' if len(noise) > 8 else ''}")
sys.exit(1 if missed else 0)
PY

# 1b. .xls whose compound file is broken (tools/workbook_words.py, broken_compound_files): the
# sector table overwritten with junk ("sector table overwritten"), the directory overwritten, and
# a fragmented copy (the workbook stream's sectors stored in a shuffled order, the sector table
# consistent) with its sector table overwritten, so that the stream must be put back in order
# from what its sectors hold; a sector of the string table zeroed with the sector table
# overwritten; a chain of the right length that visits two sectors of the string table in the
# wrong order. Recall and precision as above; goal recall 0.95 and precision 1 for each.
# Larger LibreOffice workbooks, whose sector table lies among their stream's sectors, with random
# bytes over that table: scripts/measure-xls-sectors.sh.
mkdir -p "$books/xlsfat"
PYTHONPATH="$repo/tools" python3 - "$work/fixtures/ledger.xls" "$books/xlsfat" <<'PY'
import sys

from workbook_words import broken_compound_files

src, out = sys.argv[1], sys.argv[2]
with open(src, "rb") as handle:
    copies = broken_compound_files(handle.read())
for name in ("fatjunk", "dirjunk", "fragmented-fatjunk", "sstzero", "swapped"):
    with open(f"{out}/xls-{name}.xls", "wb") as handle:
        handle.write(copies[name])
PY
for file in "$books"/xlsfat/*.xls; do
    name=$(basename "$file")
    "$unpack" "$file" >"$work/out/$name.unpack"
    "$raw" --lf "$file" >"$work/out/$name.raw"
done
xlsfat_status=0
python3 - "$work/fixtures" "$work/out" <<'PY' || xlsfat_status=$?
import sys

src, out = sys.argv[1:]
cell_words = set(open(f"{src}/cell-words.txt", encoding="utf-8").read().split())
good = cell_words | set(open(f"{src}/number-words.txt", encoding="utf-8").read().split())
CASES = [("fatjunk", "sector table overwritten"), ("dirjunk", "directory overwritten"),
         ("fragmented-fatjunk", "fragmented, sector table overwritten"),
         ("sstzero", "table overwritten, a string sector zeroed"),
         ("swapped", "table's chain with two sectors swapped")]
missed = 0
print()
print(".xls with a broken compound file; recall / precision / words output")
print(f"{'case':<42} {'raw scan':>22}   {'unpacking':>22}  goal")
for damage, title in CASES:
    rows = {}
    for kind in ("unpack", "raw"):
        text = open(f"{out}/xls-{damage}.xls.{kind}", encoding="utf-8", errors="replace").read()
        words = text.split("\n")[:-1]
        recall = len(set(words) & cell_words) / len(cell_words)
        precision = sum(1 for w in words if w in good) / len(words) if words else 1.0
        rows[kind] = (recall, precision, len(words))
    ok = rows["unpack"][0] >= 0.95 and rows["unpack"][1] == 1.0
    missed += not ok
    raw, up = rows["raw"], rows["unpack"]
    print(f"{title:<42} {raw[0]:.3f} {raw[1]:.3f} {raw[2]:>8}   {up[0]:.3f} {up[1]:.3f} {up[2]:>8}"
          f"  recall>=.95 prec=1: {'ok' if ok else 'MISSED'}")
sys.exit(1 if missed else 0)
PY
# --- 1c. Holes inside the strings part: the search past damage -------------------------------------
holes=$work/holes
rm -rf "$holes"
mkdir -p "$holes"
PYTHONPATH="$repo/tools" python3 - "$work/fixtures" "$holes" <<'PY'
import html
import re
import sys
import zlib

from deflate_ceiling import known_after_hole, known_words
from workbook_words import member_data, noise, words_of

src, out = sys.argv[1], sys.argv[2]
ELEMENTS = [re.compile(r"<(?:\w+:)?t(?:\s[^>]*)?>(.*?)</(?:\w+:)?t>", re.S),
            re.compile(r"<text:(?:p|h)(?:\s[^>]*)?>(.*?)</text:(?:p|h)>", re.S)]
cell_words = set(open(f"{src}/cell-words.txt", encoding="utf-8").read().split())
with open(f"{out}/expected.txt", "w", encoding="utf-8") as expected, \
        open(f"{out}/ceiling.txt", "w", encoding="utf-8") as ceiling:
    for book, part in (("ledger.xlsx", "xl/sharedStrings.xml"), ("ledger.ods", "content.xml")):
        data = open(f"{src}/{book}", "rb").read()
        ext = book.split(".")[1]
        start, end = member_data(f"{src}/{book}", data, part)
        # The same workbook with the part's compressed bytes all zero: what unpacking reads from
        # the other parts, which the best a decoder can do past the hole is counted with, as
        # unpacking's own recall is.
        with open(f"{out}/{ext}-otherparts.{ext}", "wb") as handle:
            handle.write(data[:start] + bytes(end - start) + data[end:])
        for name, share, size in (("512at20", 0.2, 512), ("512at50", 0.5, 512), ("512at80", 0.8, 512),
                                  ("4kat50", 0.5, 4096)):
            at = start + int((end - start) * share) - (size // 2 if size > 512 else 0)
            assert start < at and at + size < end
            with open(f"{out}/{ext}-{name}.{ext}", "wb") as handle:
                handle.write(data[:at] + noise(size, at) + data[at + size:])
            # The words of the complete text elements inflated from the bytes before the hole.
            text = zlib.decompressobj(-15).decompress(data[start:at])
            text = text[:max(0, len(text) - 4096)].decode("utf-8", "replace")
            before = set()
            for pattern in ELEMENTS:
                for match in pattern.finditer(text):
                    before.update(words_of(html.unescape(re.sub(r"<[^>]*>", " ", match.group(1)))))
            expected.write(f"{ext}-{name}.{ext}\t{' '.join(sorted(before & cell_words))}\n")
            # The most that a decoder which never guesses a byte can read.
            best = known_words(*known_after_hole(data[start:end], at - start, at - start + size))
            ceiling.write(f"{ext}-{name}.{ext}\t{' '.join(sorted(best & cell_words))}\n")
PY
for file in "$holes"/*-*.*; do
    "$unpack" "$file" >"$file.unpack"
done
resync_status=0
python3 - "$work/fixtures" "$holes" <<'PY' || resync_status=$?
import sys

src, holes = sys.argv[1:]
cell_words = set(open(f"{src}/cell-words.txt", encoding="utf-8").read().split())
good = cell_words | set(open(f"{src}/number-words.txt", encoding="utf-8").read().split())
before = {}
for line in open(f"{holes}/expected.txt", encoding="utf-8"):
    name, words = line.rstrip("\n").split("\t")
    before[name] = set(words.split())
best = {}
for line in open(f"{holes}/ceiling.txt", encoding="utf-8"):
    name, words = line.rstrip("\n").split("\t")
    best[name] = set(words.split())
missed = 0
print()
print("holes inside the strings part: recall / precision / words output, the words before the hole, and")
print("the best recall of a decoder that never guesses a byte")
for ext in ("xlsx", "ods"):
    recalls, bests = [], []
    other = set(open(f"{holes}/{ext}-otherparts.{ext}.unpack", encoding="utf-8").read().split()) & cell_words
    for name in ("512at20", "512at50", "512at80", "4kat50"):
        file = f"{ext}-{name}.{ext}"
        words = open(f"{holes}/{file}.unpack", encoding="utf-8").read().split("\n")[:-1]
        found = set(words)
        recall = len(found & cell_words) / len(cell_words)
        foreign = sorted({w for w in words if w not in good})
        precision = sum(1 for w in words if w in good) / len(words) if words else 1.0
        kept = len(before[file] & found) / len(before[file]) if before[file] else 1.0
        ok = kept == 1.0 and not foreign
        missed += not ok
        recalls.append(recall)
        # Over the same words as the recall: the other parts' too.
        bests.append(len(best[file] | other) / len(cell_words))
        print(f"{file:<16} recall {recall:.3f}  precision {precision:.3f}  {len(words):>6} words  "
              f"before {kept:.3f}/{len(before[file]):<5} best {bests[-1]:.3f}  "
              f"before=1, no foreign word: {'ok' if ok else 'MISSED ' + ' '.join(foreign[:10])}")
    average = sum(recalls) / len(recalls)
    ok = average >= 0.85
    missed += not ok
    print(f"{ext:<16} average recall {average:.3f} (goal 0.85): {'ok' if ok else 'MISSED'}; "
          f"best without guessing {sum(bests) / len(bests):.3f}")
sys.exit(1 if missed else 0)
PY
# --- end of 1c --------------------------------------------------------------------------------------

# 2. Speed and memory on a workbook of about BIG_MB MB, in .xlsx (mostly sheet parts, whose cells
# refer to shared strings) and .ods (the text inline; the copies are embedded objects' content).
base=$work/big-base-$big_rows
if [[ ! -f $base/ledger.xlsx || ! -f $base/ledger.ods ]]; then
    echo "making workbooks of $big_rows rows with LibreOffice ..."
    LEDGER_ROWS=$big_rows bash "$repo/tools/make-unpack-fixtures.sh" "$base" >/dev/null
fi
speed_status=0
declare -a speed_lines
for ext in xlsx ods; do
    big=$work/big-$big_rows-$big_mb.$ext
    if [[ ! -f $big ]]; then
        python3 - "$base/ledger.$ext" "$big" "$((big_mb * 1000000))" <<'PY'
import struct
import sys
import zipfile

# Adds copies of the workbook's largest text part, its compressed bytes as LibreOffice wrote
# them, as further parts (sheets of an .xlsx, embedded objects of an .ods) until the file has the
# size asked for.
src, dst, target = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = open(src, "rb").read()
infos = zipfile.ZipFile(src).infolist()
end = data.rindex(b"PK\x05\x06")
cd_size, cd_offset = struct.unpack_from("<II", data, end + 12)
if src.endswith(".xlsx"):
    member, pattern, first = "xl/worksheets/sheet1.xml", "xl/worksheets/sheet{}.xml", 3
else:
    member, pattern, first = "content.xml", "Object {}/content.xml", 1
info = next(i for i in infos if i.filename == member)
local = info.header_offset
name_length, extra_length = struct.unpack_from("<HH", data, local + 26)
extra = data[local + 30 + name_length:local + 30 + name_length + extra_length]
following = min([i.header_offset for i in infos if i.header_offset > local] + [cd_offset])
body = data[local + 30 + name_length + extra_length:following]  # data and its descriptor
fields = data[local + 4:local + 26]
at = cd_offset
while True:
    n, e, c = struct.unpack_from("<HHH", data, at + 28)
    if data[at + 46:at + 46 + n].decode() == member:
        entry = data[at:at + 46 + n + e + c]
        break
    at += 46 + n + e + c

out = bytearray(data[:cd_offset])
directory = bytearray(data[cd_offset:cd_offset + cd_size])
count = len(infos)
k = first
while len(out) + len(body) + len(directory) < target:
    name = pattern.format(k).encode()
    offset = len(out)
    out += b"PK\x03\x04" + fields + struct.pack("<HH", len(name), len(extra)) + name + extra + body
    copy = bytearray(entry[:46])
    struct.pack_into("<H", copy, 28, len(name))
    struct.pack_into("<I", copy, 42, offset)
    directory += copy + name + entry[46 + struct.unpack_from("<H", entry, 28)[0]:]
    count += 1
    k += 1
record = bytearray(data[end:end + 22])
struct.pack_into("<HHII", record, 8, count, count, len(directory), len(out))
with open(dst, "wb") as handle:
    handle.write(out + directory + record)
PY
        unzip -tqq "$big" >/dev/null || { echo "measure-unpack: $big is not a sound zip" >&2; exit 1; }
    fi
    size=$(stat -c %s "$big")
    cat "$big" >/dev/null # into page cache

    run_unpack() { "$unpack" "$big" >/dev/null; }
    run_unzip() { unzip -p "$big" >/dev/null; }
    side_by_side "$runs" unpack unzip
    inflated=$(unzip -p "$big" | wc -c)
    words_bytes=$("$unpack" "$big" | wc -c)
    rss_kb=$(/usr/bin/time -f %M "$unpack" "$big" 2>&1 >/dev/null | tail -n 1)
    bound=$((size + 64 * 1024 * 1024 + words_bytes))
    r_time=$(ratio "$m_unpack" "$m_unzip")
    r_rss=$(ratio "$((rss_kb * 1024))" "$bound")
    speed_lines+=("$(printf '%-5s %6.1f MB (%6.0f MB inflated)  unpack %7.1f ms  unzip -p %7.1f ms  ratio %s (bar 1.5) %-6s  peak %4d MiB, bound %4d MiB (file + 64 MiB + %d MiB of words) %s' \
        "$ext" "$(ratio "$size" 1000000)" "$(ratio "$inflated" 1000000)" "$(ratio "$m_unpack" 1000000)" \
        "$(ratio "$m_unzip" 1000000)" "$r_time" "$(verdict "$r_time" 1.5)" "$((rss_kb / 1024))" \
        "$((bound / 1048576))" "$((words_bytes / 1048576))" "$(verdict "$r_rss" 1)")")
    [[ $(verdict "$r_time" 1.5) == ok && $(verdict "$r_rss" 1) == ok ]] || speed_status=1
done
echo
echo "speed, $runs rounds side by side, medians; peak memory by GNU time ($(nproc) cores):"
printf '%s\n' "${speed_lines[@]}"

# --- 2b. A damaged big workbook: the search past damage against the intact file's time -----------
big=$work/big-$big_rows-$big_mb.xlsx
damaged=$work/big-$big_rows-$big_mb-hole.xlsx
PYTHONPATH="$repo/tools" python3 - "$big" "$damaged" <<'PY'
import sys

from workbook_words import member_data, noise

src, dst = sys.argv[1:]
data = open(src, "rb").read()
start, end = member_data(src, data, "xl/worksheets/sheet1.xml")
at = (start + end) // 2
open(dst, "wb").write(data[:at] + noise(512, 1) + data[at + 512:])
PY
cat "$damaged" >/dev/null
run_intact() { "$unpack" "$big" >/dev/null; }
run_damaged() { "$unpack" "$damaged" >/dev/null; }
side_by_side "$runs" intact damaged
cpu_intact=$(/usr/bin/time -f '%U %S' "$unpack" "$big" 2>&1 >/dev/null | tail -n 1 | awk '{ print $1 + $2 }')
cpu_damaged=$(/usr/bin/time -f '%U %S' "$unpack" "$damaged" 2>&1 >/dev/null | tail -n 1 | awk '{ print $1 + $2 }')
r_damaged=$(ratio "$m_damaged" "$m_intact")
echo
echo "search past damage on the big .xlsx (no search runs on the intact file: its time is the prefix-only time):"
printf 'intact %7.1f ms (cpu %s s)  512 bytes overwritten in a sheet part %7.1f ms (cpu %s s)  ratio %s (bar 3) %s\n' \
    "$(ratio "$m_intact" 1000000)" "$cpu_intact" "$(ratio "$m_damaged" 1000000)" "$cpu_damaged" "$r_damaged" \
    "$(verdict "$r_damaged" 3)"
[[ $(verdict "$r_damaged" 3) == ok ]] || speed_status=1
# --- end of 2b --------------------------------------------------------------------------------------

((words_status == 0 && xlsfat_status == 0 && speed_status == 0 && resync_status == 0)) || exit 1
