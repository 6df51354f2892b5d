#!/usr/bin/env bash
# Installs what is missing (Debian packages, LibreOffice Calc for the start-up check), builds
# Cindervale and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --with-spreadsheet
cmake -S . -B build
cmake --build build -j"$(nproc)"
exec build/bin/cindervale "$@"
