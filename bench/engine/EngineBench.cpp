// The engine's speed on the mixed test file: the fast path (kernel alone and file to words)
// against the reference composition. Each prints its rate in MB/s.
//
// The file is $CINDERVALE_MIXED_FILE, or /tmp/cindervale-mixed-256.bin, made when missing.
#include "MixedFile.h"

#include "ErrorReport.h"
#include "ReadFileText.h"
#include "RecoverFileWords.h"
#include "Sieve.h"
#include "SpaceCollapse.h"
#include "SplitWords.h"
#include "WordKernel.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace cindervale;

// Used only when the file must be made; a file already at the chosen path is used as it is,
// whatever its size.
constexpr std::uint64_t kDefaultSizeMiB = 256;

const std::string& MixedFilePath()
{
    // Chosen once, on the first call, and shared by every benchmark; an empty
    // CINDERVALE_MIXED_FILE counts as unset.
    static const std::string path = [] {
        const char* fromEnv = std::getenv("CINDERVALE_MIXED_FILE");
        std::string chosen =
            fromEnv != nullptr && *fromEnv != '\0' ? fromEnv : "/tmp/cindervale-mixed-256.bin";
        struct stat info
        {};
        // Any stat failure, not only a missing file, leads to writing the file; if the write fails
        // the whole run exits with status 1.
        if (::stat(chosen.c_str(), &info) != 0) {
            std::fprintf(stderr, "making %s (%llu MiB)\n", chosen.c_str(),
                         static_cast<unsigned long long>(kDefaultSizeMiB));
            if (!bench::WriteMixedFile(chosen, kDefaultSizeMiB)) {
                std::fprintf(stderr, "cannot write %s\n", chosen.c_str());
                std::exit(1);
            }
        }
        return chosen;
    }();
    return path;
}

const std::vector<unsigned char>& MixedBytes()
{
    // The whole file is read into memory once and later calls return the same vector; the read
    // also leaves the file in page cache.
    static const std::vector<unsigned char> bytes = [] {
        std::ifstream in(MixedFilePath(), std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

// kIsRate divides the total by elapsed time, and MB here is 10^6 bytes: 256 MiB (268,435,456
// bytes) a pass at 0.5 s a pass reads as about 537 MB/s.
void ReportRate(benchmark::State& state, std::size_t bytesPerIteration)
{
    const auto total = static_cast<std::int64_t>(bytesPerIteration) * state.iterations();
    state.SetBytesProcessed(total);
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(total) / 1e6, benchmark::Counter::kIsRate);
}

// The kernel alone, on the file's bytes in memory (a fresh copy before each pass, untimed).
void KernelOverMixedFile(benchmark::State& state, kernel::ChunkFunction chunk)
{
    const auto& input = MixedBytes();
    // SieveWith gets a writable pointer, so the bytes are copied back before every pass and each
    // pass starts from the same input.
    std::vector<unsigned char> work(input.size());
    std::uint64_t words = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(work.data(), input.data(), input.size());
        state.ResumeTiming();
        const SievedWords sieved = kernel::SieveWith(chunk, work.data(), work.size());
        // Only the last pass's count is kept; printed as a counter, it lets the kernels' results
        // be set side by side.
        words = sieved.words;
        benchmark::DoNotOptimize(sieved);
    }
    state.counters["words"] = static_cast<double>(words);
    ReportRate(state, input.size());
}

void BM_KernelScalar(benchmark::State& state)
{
    KernelOverMixedFile(state, &kernel::ChunkScalar);
}
BENCHMARK(BM_KernelScalar)->Unit(benchmark::kMillisecond)->UseRealTime();

#if defined(__SSE2__)
void BM_KernelSse2(benchmark::State& state)
{
    KernelOverMixedFile(state, &kernel::ChunkSse2);
}
BENCHMARK(BM_KernelSse2)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#if defined(CINDERVALE_KERNEL_SSSE3)
void BM_KernelSsse3(benchmark::State& state)
{
    // The kernel is compiled in, but the running processor may lack its instructions; the
    // benchmark is then skipped with an error instead of timed.
    if (!kernel::HasSsse3()) {
        state.SkipWithError("this processor has no SSSE3");
        return;
    }
    KernelOverMixedFile(state, &kernel::ChunkSsse3);
}
BENCHMARK(BM_KernelSsse3)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#if defined(CINDERVALE_KERNEL_AVX2)
void BM_KernelAvx2(benchmark::State& state)
{
    if (!kernel::HasAvx2()) {
        state.SkipWithError("this processor has no AVX2");
        return;
    }
    KernelOverMixedFile(state, &kernel::ChunkAvx2);
}
BENCHMARK(BM_KernelAvx2)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#if defined(CINDERVALE_KERNEL_AVX512BW)
void BM_KernelAvx512Bw(benchmark::State& state)
{
    if (!kernel::HasAvx512Bw()) {
        state.SkipWithError("this processor has no AVX-512 F and BW");
        return;
    }
    KernelOverMixedFile(state, &kernel::ChunkAvx512Bw);
}
BENCHMARK(BM_KernelAvx512Bw)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#if defined(CINDERVALE_KERNEL_AVX512)
void BM_KernelAvx512(benchmark::State& state)
{
    if (!kernel::HasAvx512()) {
        state.SkipWithError("this processor has no AVX-512 with VBMI2");
        return;
    }
    KernelOverMixedFile(state, &kernel::ChunkAvx512);
}
BENCHMARK(BM_KernelAvx512)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// The fast path from the file (in page cache) to words: read, sieve, collapse in one pass.
void BM_RecoverFileWords(benchmark::State& state)
{
    const std::string& path = MixedFilePath();
    // Called for its side effect alone: if no earlier benchmark read the file, it is read here,
    // outside the timing.
    MixedBytes(); // leaves the file in page cache
    std::uint64_t words = 0;
    for (auto _ : state) {
        // Reading the file is inside the timed loop, so the rate includes that read from page
        // cache.
        const RecoveredWords recovered = RecoverFileWords(path);
        words = recovered.wordCount();
        benchmark::DoNotOptimize(recovered.text().data());
    }
    state.counters["words"] = static_cast<double>(words);
    ReportRate(state, MixedBytes().size());
}
BENCHMARK(BM_RecoverFileWords)->Unit(benchmark::kMillisecond)->UseRealTime();

// Drops every report, so the collapsing step's reports neither print nor add output time.
class SilentReporter : public ErrorReporter
{
public:
    void showReport(const std::string&) override {}
};

// The reference composition as the recovery run applies it, one step after the other.
void BM_Reference(benchmark::State& state)
{
    const std::string& path = MixedFilePath();
    MixedBytes();
    SilentReporter reporter;
    std::size_t words = 0;
    for (auto _ : state) {
        // Each step builds a whole new string from the previous one before the next step starts.
        std::u16string text = ReadFileText(path);
        text = KeepAlphanumeric(text);
        text = RemoveAllSpacesExceptForSingleSpaceBetweenWords(text, reporter);
        const std::vector<std::u16string> split = SplitWords(text);
        words = split.size();
        benchmark::DoNotOptimize(split.data());
    }
    state.counters["words"] = static_cast<double>(words);
    ReportRate(state, MixedBytes().size());
}
// One timed pass only: the rate comes from a single run.
BENCHMARK(BM_Reference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

// Supplies main, which reads the library's command-line flags and runs every benchmark registered
// above.
BENCHMARK_MAIN();
