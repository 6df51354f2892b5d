#pragma once

#include <optional>
#include <string_view>

// Which variant of the vector loops the program runs. Each loop comes as a scalar one that runs
// anywhere and vector ones for instruction sets the processor may have; the environment setting
// CINDERVALE_KERNEL=scalar|sse2|ssse3|avx2|avx512bw|avx512 forces one, so that every test can run
// under each.
namespace cindervale::kernel {

// Ordered: a loop with no variant of the chosen level runs its best one below it.
enum class Level
{
    Scalar,
    Sse2,
    Ssse3,
    Avx2,
    Avx512Bw, // F and BW (64-bit byte masks), with POPCNT; no VBMI2
    Avx512,   // F, BW and VBMI2's byte compress and expand, with BMI2
};

// The level CINDERVALE_KERNEL names, or the best this machine runs when it is unset or empty.
// Decided once, at the first call. A name that is not a level, or a level this build or
// processor cannot run, is written to standard error and ends the process with status 2: a
// test run asked for a variant must never quietly test another.
Level ChosenLevel() noexcept;

// The level of a name ("scalar", "sse2", "ssse3", "avx2", "avx512bw", "avx512"); nothing for
// another name.
std::optional<Level> LevelNamed(std::string_view name) noexcept;

// Whether this build has the level's loops and this processor runs them.
bool Runs(Level level) noexcept;

} // namespace cindervale::kernel
