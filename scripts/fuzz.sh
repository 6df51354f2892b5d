#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang and libFuzzer (in build-fuzz/, with AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each one for SECONDS seconds (the container reader for
# twice that), starting from its seeds in fuzz/corpus/<target>/. Without clang and libFuzzer it
# fails: a run that fuzzed nothing is no pass. Inputs the fuzzer adds go to
# build-fuzz/corpus/<target>/, never into the repository. A failing input is kept as
# build-fuzz/artifacts/<target>-crash-... and the script exits 1; run the target on that file to
# see the failure again.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $# -ne 1 || ! $1 =~ ^[0-9]+$ || $1 -eq 0 ]]; then
    echo "usage: bash scripts/fuzz.sh SECONDS" >&2
    exit 2
fi
seconds=$1
targets=(word_engine results_store unpack container_sniff cells)
# A target's dictionary, fuzz/<target>.dict, lends the fuzzer the byte strings its readers look
# for. Options of one target beyond the common ones. The container and cell readers' seeds are
# whole small workbooks, so their inputs may grow to 64 KiB; the memory limit holds them to their
# bound (the file, a few MiB of inflating and the words or cells) with room for the sanitizers,
# and the timeout catches a reader that goes round in circles or takes square time.
declare -A target_options=(
    [unpack]="-max_len=65536 -rss_limit_mb=1024 -malloc_limit_mb=512 -timeout=10"
    [container_sniff]="-max_len=65536 -rss_limit_mb=1024 -malloc_limit_mb=512 -timeout=10"
    [cells]="-max_len=65536 -rss_limit_mb=1024 -malloc_limit_mb=512 -timeout=10"
)
# Its inputs cost a hundred times the others' (each is unpacked, searched past damage and scanned
# again raw), so it runs this many times SECONDS, to reach thousands of inputs.
declare -A target_factor=(
    [unpack]=2
)

bash scripts/install-deps.sh

cxx=$(command -v clang++-14 || command -v clang++ || true)
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe/probe.cpp"
if [[ -z $cxx ]] || ! "$cxx" -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
    # A run that fuzzes nothing must not pass for one that found nothing.
    echo "fuzz: FAILED, no clang with libFuzzer here (scripts/install-deps.sh installs clang-14 and libclang-rt-14-dev)" >&2
    exit 1
fi

# -O1 as the checked build: the sanitizers' checks cost more than the optimisation gives.
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER="$cxx" -DCINDERVALE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

mkdir -p build-fuzz/artifacts
status=0
for target in "${targets[@]}"; do
    mkdir -p "build-fuzz/corpus/$target"
    log="build-fuzz/$target.log"
    target_seconds=$((seconds * ${target_factor[$target]:-1}))
    echo "fuzz: $target for ${target_seconds} s"
    read -ra options <<<"${target_options[$target]:-}"
    if [[ -f fuzz/$target.dict ]]; then
        options+=("-dict=fuzz/$target.dict")
    fi
    if ASAN_OPTIONS="allocator_may_return_null=1:${ASAN_OPTIONS:-}" UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}" \
        "build-fuzz/fuzz/fuzz_$target" -max_total_time="$target_seconds" -timeout=20 "${options[@]}" -print_final_stats=1 \
        -artifact_prefix="build-fuzz/artifacts/$target-" "build-fuzz/corpus/$target" "fuzz/corpus/$target" \
        >"$log" 2>&1; then
        grep -E '^stat::(number_of_executed_units|new_units_added)' "$log" | sed "s/^/fuzz: $target /" || true
    else
        echo "fuzz: $target FAILED; the end of its log ($log):"
        tail -n 60 "$log"
        status=1
    fi
done
exit "$status"
