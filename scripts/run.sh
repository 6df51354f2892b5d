#!/usr/bin/env bash
# Installs what is missing (Debian packages, LibreOffice Calc for the start-up check), builds
# the program and the command-line tool (no tests, no benchmarks) and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --with-spreadsheet
cmake -S . -B build
# Only the program, cindervale-words, cindervale-cells and what they link; scripts/test.sh builds
# the tests and benchmarks.
cmake --build build -j"$(nproc)" --target cindervale cindervale-words cindervale-cells
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    # A machine without a desktop still gets a running window, in a virtual X server. xvfb-run -a
    # picks a free display number, known only inside it: the shell there says which.
    echo "No display found: starting Cindervale in a virtual X server (xvfb-run)." \
        "Set DISPLAY to see the window." >&2
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
        sh -c 'echo "Cindervale is on virtual display $DISPLAY (xvfb-run)." >&2; exec "$0" "$@"' \
        build/bin/cindervale "$@"
fi
exec build/bin/cindervale "$@"
