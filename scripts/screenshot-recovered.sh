#!/usr/bin/env bash
# Makes docs/recovered-workbook.png: the recovered workbook of a damaged test workbook open in
# LibreOffice Calc, its "Recovery report" sheet showing, in a virtual X server. Run by hand; it
# installs what it needs (LibreOffice Calc, xwd, netpbm) when missing, never the README's commands.
#
#   bash scripts/screenshot-recovered.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cells=$build/bin/cindervale-cells
if [[ ! -x $cells ]]; then
    echo "screenshot-recovered: $cells is missing; build the target cindervale-cells" >&2
    exit 1
fi
need=()
command -v soffice >/dev/null || need+=(libreoffice-calc)
command -v xwd >/dev/null || need+=(x11-apps)
command -v pnmtopng >/dev/null || need+=(netpbm)
command -v xdotool >/dev/null || need+=(xdotool)
command -v xvfb-run >/dev/null || need+=(xvfb xauth)
if ((${#need[@]})); then
    apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cells" --xlsx="$work" tests/data/cells/book-strings.xlsx
book=$work/book-strings.xlsx.recovered.xlsx
out=$PWD/docs/recovered-workbook.png

export BOOK=$book OUT=$out PROFILE=$work/profile
xvfb-run -a -s "-screen 0 1280x760x24" bash -c '
    soffice -env:UserInstallation="file://$PROFILE" --norestore --nologo --calc "$BOOK" &
    office=$!
    for _ in $(seq 120); do
        window=$(xdotool search --name "recovered" 2>/dev/null | head -1) && [[ -n $window ]] && break
        sleep 1
    done
    [[ -n ${window:-} ]] || { echo "screenshot-recovered: no LibreOffice window" >&2; kill $office; exit 1; }
    sleep 4
    xdotool windowsize "$window" 1280 760 windowmove "$window" 0 0 windowactivate --sync "$window"
    sleep 1
    # The last sheet, the report: two sheets on from the first.
    xdotool key --window "$window" ctrl+Next ctrl+Next
    sleep 2
    xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$OUT"
    kill $office
    wait $office 2>/dev/null || true
'
echo "screenshot-recovered: wrote $out"
