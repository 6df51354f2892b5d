#!/usr/bin/env bash
# Measures the inference past a hole: workbooks of our own (tools/make_inference_books.py: an
# order book of 1,500 rows of three text cells, field notes of text and numbers, a catalogue of
# short titles; made-up words, common ones often, rare ones seldom) written by LibreOffice as .xlsx
# and .ods, random bytes over their strings part (512 bytes at 20, 50 and 80 %, 4 KiB at 50 %),
# and per case the distinct-word recall of the prefix before the hole, of the best a decoder that
# never guesses a byte could do, of unpacking without the inference and with it, and the
# precision of both (tools/measure_inference.py). Then the time of the 100 MB .xlsx with a hole in
# a sheet part that scripts/measure-unpack.sh keeps (when it is there), with and without the
# inference, against the intact file.
#
# usage: scripts/measure-inference.sh [BUILD_DIR]   (needs the target cindervale-unpack-words)
# environment: CINDERVALE_INFERENCE_WORK (default /tmp/cindervale-inference-measure), RUNS (3)
# Exits 1 when a word the workbook does not hold comes out.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=measure-common.sh
source "$repo/scripts/measure-common.sh"
build=${1:-$repo/build}
unpack=$build/bin/cindervale-unpack-words
work=${CINDERVALE_INFERENCE_WORK:-/tmp/cindervale-inference-measure}
runs=${RUNS:-3}
[[ -x $unpack ]] || { echo "measure-inference: build the target cindervale-unpack-words first" >&2; exit 2; }
command -v soffice >/dev/null || apt-get install -y --no-install-recommends libreoffice-calc >/dev/null
export TZ=UTC LC_ALL=C.UTF-8

rm -rf "$work/books" "$work/holes"
mkdir -p "$work/books" "$work/holes"
PYTHONPATH="$repo/tools" python3 "$repo/tools/make_inference_books.py" "$work/books"
(cd "$work/books" && ls ./*.csv | sed 's|^\./||' >list &&
    for format in xlsx ods; do
        soffice -env:UserInstallation="file://$work/profile" --headless --norestore \
            --infilter="CSV:44,34,76,1" --convert-to "$format" ./*.csv >/dev/null 2>&1
    done)
status=0
PYTHONPATH="$repo/tools" python3 "$repo/tools/measure_inference.py" "$work/books" "$work/holes" "$unpack" || status=$?

big=${CINDERVALE_UNPACK_WORK:-/tmp/cindervale-unpack-measure}/big-20000-100
if [[ -f $big.xlsx && -f $big-hole.xlsx ]]; then
    run_intact() { "$unpack" "$big.xlsx" >/dev/null; }
    run_inferred() { "$unpack" "$big-hole.xlsx" >/dev/null; }
    run_decoded() { "$unpack" --no-inference "$big-hole.xlsx" >/dev/null; }
    side_by_side "$runs" intact inferred decoded
    echo
    echo "100 MB .xlsx, 512 random bytes in a sheet part (medians of $runs): intact $(ratio "$m_intact" 1000000000) s," \
        "with the hole $(ratio "$m_inferred" 1000000000) s ($(ratio "$m_inferred" "$m_intact") x; goal 3)," \
        "without the inference $(ratio "$m_decoded" 1000000000) s"
else
    echo "(no 100 MB workbook: scripts/measure-unpack.sh makes it)"
fi
exit "$status"
