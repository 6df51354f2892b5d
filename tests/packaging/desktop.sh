#!/usr/bin/env bash
# The desktop entry: valid without so much as a hint, and its MIME types are the ones the
# system's MIME database gives .xlsx, .xls, .ods and .csv files, so "Open With" offers Cindervale.
#   desktop.sh ENTRY
set -euo pipefail
entry=$1
report=$(desktop-file-validate "$entry" 2>&1) || { echo "$report"; exit 1; }
[[ -z $report ]] || { echo "$report"; exit 1; }

globs=/usr/share/mime/globs2
[[ -r $globs ]] || { echo "no MIME database ($globs): install shared-mime-info"; exit 1; }
types=";$(sed -n 's/^MimeType=//p' "$entry")"
for extension in xlsx xls ods csv; do
    type=$(awk -F: -v glob="*.$extension" '$3 == glob { print $2; exit }' "$globs")
    [[ -n $type ]] || { echo "the MIME database knows no type for .$extension"; exit 1; }
    [[ $types == *";$type;"* ]] || { echo "$entry: MimeType lacks $type (.$extension)"; exit 1; }
done
grep -qx 'Exec=cindervale %F' "$entry" || { echo "$entry: Exec does not hand files to cindervale"; exit 1; }
echo "$entry: valid"
