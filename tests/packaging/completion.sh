#!/usr/bin/env bash
# The bash completion of the two tools, as bash calls it: the options each tool's --help lists,
# the values of the options that take a file or a folder, and files after "--".
#   completion.sh SCRIPT WORDS_PROGRAM CELLS_PROGRAM WORK_FOLDER
set -euo pipefail
script=$1
words=$2
cells=$3
work=$4
rm -rf "$work"
mkdir -p "$work/folder one" "$work/folder two"
touch "$work/book.xlsx" "$work/book.ods" "$work/notes.txt"
cd "$work"
# shellcheck source=/dev/null
source "$script"

failed=0
# complete WORD... : what completing the last word gives, sorted, one per line.
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _cindervale_tools "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort
}
expect() { # expected-lines WORD...
    local want=$1
    shift
    local got
    got=$(complete_words "$@")
    if [[ $got != "$want" ]]; then
        echo "completing '$*': expected"
        echo "$want"
        echo "got"
        echo "$got"
        failed=1
    fi
}

# Every long option of --help, and no other, completes from "--".
for program in "$words" "$cells"; do
    name=$(basename "$program")
    listed=$("$program" --help | sed -nE 's/^ +(-[A-Za-z0-9], )?(--[a-z0-9-]+)(=)?.*/\2\3/p' | sort)
    expect "$listed" "$name" --
done

expect "--unpack" cindervale-words --un
expect "--output=" cindervale-words --ou
expect "--xlsx=" cindervale-cells --xl
expect "" cindervale-cells --un
# Files after a file option, in either form, and as a plain argument; folders for the folder options.
expect $'book.ods\nbook.xlsx' cindervale-words -o boo
expect $'book.ods\nbook.xlsx' cindervale-words --output = boo
expect $'--files0-from=book.ods\n--files0-from=book.xlsx' cindervale-cells --files0-from=boo
expect $'book.ods\nbook.xlsx' cindervale-cells -q boo
expect $'folder one\nfolder two' cindervale-cells --sheet-csv = fo
expect $'folder one\nfolder two' cindervale-cells --xlsx fo
# A number is not a file; after "--" an option is only a name.
expect "" cindervale-words -n ""
expect "" cindervale-words --min-length = ""
expect "" cindervale-words -- --un
expect $'book.ods\nbook.xlsx\nfolder one\nfolder two\nnotes.txt' cindervale-words -u -- ""
((failed == 0)) && echo "completion as expected"
exit "$failed"
