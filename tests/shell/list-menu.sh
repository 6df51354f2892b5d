#!/usr/bin/env bash
# The file list's pop-up menu in the real program, in an X server, driven as a user drives it:
# a right-click on one row, the menu dismissed, the pointer moved over the other rows and a click
# on another must move no row; and "Save Recovered Workbook..." saves the workbook of the row it
# was opened on. Which file a row holds is learnt first from the program itself, by saving.
set -euo pipefail
program=$1
resources=$2
work=$3
rm -rf "$work"
mkdir -p "$work/bin" "$work/program/Samples" "$work/config"
chmod 700 "$work"
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work

printf '#!/bin/sh\necho "LibreOffice 7.4"\n' > "$work/bin/localc"
chmod +x "$work/bin/localc"
# The program in a folder of its own, with its resources and workbooks alone for samples: what
# it saves beside a sample lands here.
cp "$program" "$work/program/cindervale"
cp -r "$resources/HAND-M.CUR" "$resources/drag.ico" "$resources/x" "$work/program/"
cp "$resources"/Samples/*.xls "$resources"/Samples/*.xlsx "$resources"/Samples/*.ods "$work/program/Samples/"
samples=$work/program/Samples

source "$(dirname "$0")/xserver.sh"
start_xserver "$work"

PATH=$work/bin:/usr/bin:/bin "$work/program/cindervale" >"$work/program.log" 2>&1 &
app=$!
window=$(wait_for_window '^Cindervale$') || { echo "the main window did not appear"; cat "$work/program.log"; exit 1; }

# Places in the window, in pixels (twips / 15): "Load Sample/Example Files" at 4080, 2310, 3840
# wide; the file list at 120, 120, 7800 x 1575. Rows 1 and 3 are taken where they lie whatever
# the header's and rows' heights (18-24 and 16-20 pixels).
click() { # x y button
    xdotool mousemove --window "$window" "$1" "$2" sleep 0.2 click "$3"
    sleep 0.3
}
row1=37
row3=72
click 400 166 1
# It asks whether to open the samples' folder: no.
wait_for_window '^Cindervale$' >/dev/null
sleep 1
xdotool key Escape
sleep 0.5

# Saves the workbook of the row at y through its menu, the dialog's proposal taken; prints the
# name of the file written.
save_row() { # y
    find "$samples" -name '*.recovered.xlsx' -delete
    click 108 "$1" 3
    xdotool key Down sleep 0.2 key Return
    wait_for_window 'Save Recovered Workbook' >/dev/null || { echo "no save dialog" >&2; return 1; }
    sleep 0.5
    xdotool key Return
    # The message that says what was recovered: answered, and the window is back.
    local written=
    for _ in $(seq 100); do
        written=$(find "$samples" -name '*.recovered.xlsx' | head -n 1)
        [[ -n $written ]] && break
        sleep 0.2
    done
    [[ -n $written ]] || { echo "nothing was saved" >&2; return 1; }
    for _ in $(seq 50); do
        box=$(xdotool search --onlyvisible --name '^Cindervale$' 2>/dev/null | grep -v "^$window$" | head -n 1 || true)
        [[ -n $box ]] && { xdotool windowfocus "$box" 2>/dev/null || true; xdotool key Return; break; }
        sleep 0.2
    done
    sleep 0.5
    basename "$written"
}

first=$(save_row $row1)
third=$(save_row $row3)
echo "row 1: $first; row 3: $third"
[[ $first != "$third" ]] || { echo "rows 1 and 3 saved the same workbook"; exit 1; }

# The menu opened on row 1 and dismissed; the pointer over the rows, no button held; a click on
# row 3.
click 108 $row1 3
xdotool key Escape
sleep 0.3
for y in 45 55 65 $row3 60 50 $row1 $row3; do
    xdotool mousemove --window "$window" 108 "$y" sleep 0.1
done
click 108 $row3 1

again3=$(save_row $row3)
again1=$(save_row $row1)
echo "after: row 1: $again1; row 3: $again3"
[[ $again3 == "$third" && $again1 == "$first" ]] || { echo "the rows moved, or the menu saved another row's workbook"; exit 1; }
kill "$app"
wait "$app" 2>/dev/null || true
app=
echo "list menu test passed"
