#!/usr/bin/env bash
# A manual page against its program: every option that `PROGRAM --help` lists is in the page, the
# page renders with no warning from man or groff, its NAME line is one that mandb indexes, and
# it names the version.
#   pages.sh PROGRAM PAGE VERSION
set -euo pipefail
program=$1
page=$2
version=$3
name=$(basename "$program")

# ASCII rendering, so that the page's "\-" and the help's "-" are the same character.
export LC_ALL=C MANWIDTH=80
warnings=$(man --warnings -l "$page" 2>&1 >/dev/null) || { echo "man failed on $page: $warnings"; exit 1; }
[[ -z $warnings ]] || { echo "man warns on $page:"; echo "$warnings"; exit 1; }
text=$(man -l "$page" 2>/dev/null)

lexgrog "$page" | grep -qF ": \"$name - " || { echo "$page: NAME not indexed as $name"; lexgrog "$page"; exit 1; }
grep -qF "Cindervale $version" <<<"$text" || { echo "$page: does not name version $version"; exit 1; }
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    grep -qx "$section" <<<"$text" || { echo "$page: no section $section"; exit 1; }
done

# Each option the help lists is described in the OPTIONS section, not only shown elsewhere.
described=$(awk '/^[A-Z]/ { inside = ($0 == "OPTIONS") } inside' <<<"$text")
# The help's option lines: "  -H, --show-filename  ..." or "      --lf  ...".
help=$(env -u DISPLAY "$program" --help)
options=$(sed -nE 's/^ +((-[A-Za-z0-9]), )?(--[a-z0-9-]+).*/\2 \3/p' <<<"$help")
count=0
for option in $options; do
    count=$((count + 1))
    grep -qE -- "(^|[^A-Za-z0-9-])$option([^A-Za-z0-9-]|$)" <<<"$described" || {
        echo "$page: option $option of '$name --help' is not in its OPTIONS"
        exit 1
    }
done
((count >= 4)) || { echo "found only $count options in '$name --help'"; exit 1; }
echo "$page: $count options, no warnings"
