#!/usr/bin/env bash
# Installs what is missing and runs the project's checks. With no argument, all of them in turn:
#   1. the format check, the plain build with warnings as errors, and every test (build/);
#   2. every test again with the libraries built with AddressSanitizer and UndefinedBehaviorSanitizer
#      (build-sanitize/; the test programs' own code is built without them, for build time);
#   3. each fuzz target for 20 seconds, the container reader for 40 (scripts/fuzz.sh, build-fuzz/).
# --plain or --sanitize runs that part alone.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    echo "usage: bash scripts/test.sh [--plain | --sanitize]" >&2
    exit 2
}
mode=all
case "${1:-}" in
"") ;;
--plain) mode=plain ;;
--sanitize) mode=sanitize ;;
*) usage ;;
esac
(($# <= 1)) || usage

jobs=$(nproc)

plain() {
    bash scripts/check-format.sh
    cmake -S . -B build -DCINDERVALE_WERROR=ON
    cmake --build build -j"$jobs"
    ctest --test-dir build --output-on-failure -j"$jobs"
}

sanitize() {
    # -O1 keeps the checked programs quick without the build time of full optimisation; asserts
    # stay on. Warnings are the plain build's business: the sanitizers' instrumentation makes
    # GCC warn falsely.
    cmake -S . -B build-sanitize -DCINDERVALE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
    cmake --build build-sanitize -j"$jobs"
    # A failed allocation gives null as the C library's does, so the program's own out-of-memory
    # handling is what the tests see (ASan would otherwise stop at a request it cannot serve).
    ASAN_OPTIONS="allocator_may_return_null=1:detect_stack_use_after_return=1:check_initialization_order=1:${ASAN_OPTIONS:-}" \
        UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}" \
        ctest --test-dir build-sanitize --output-on-failure -j"$jobs"
}

bash scripts/install-deps.sh
case "$mode" in
plain) plain ;;
sanitize) sanitize ;;
all)
    plain
    sanitize
    bash scripts/fuzz.sh 20
    ;;
esac
