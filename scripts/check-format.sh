#!/usr/bin/env bash
# Checks every C++ source and header against .clang-format with the pinned clang-format 14, as
# the test command does. With --fix, formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format-14
mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [[ "${1:-}" == "--fix" ]]; then
    "$format" -i -- "${files[@]}"
    exit 0
fi
"$format" --dry-run --Werror -- "${files[@]}"
echo "format: ${#files[@]} files as .clang-format wants them"
