#!/usr/bin/env bash
# Installs what is missing (Debian packages, LibreOffice Calc for the start-up check), builds
# the program alone (no tests, no benchmarks) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --with-spreadsheet
cmake -S . -B build
# Only the program and what it links; scripts/test.sh builds the tests and benchmarks.
cmake --build build -j"$(nproc)" --target cindervale
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    # A machine without a desktop still gets a running window, in a virtual X server.
    echo "No display found: starting Cindervale in a virtual X server (xvfb-run)." \
        "Set DISPLAY to see the window." >&2
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" build/bin/cindervale "$@"
fi
exec build/bin/cindervale "$@"
