#include "KernelChoice.h"

#include <cstdio>
#include <cstdlib>

namespace cindervale::kernel {

namespace {

Level Decide() noexcept
{
    const char* const setting = std::getenv("CINDERVALE_KERNEL");
    if (setting == nullptr || *setting == '\0') {
        if (Runs(Level::Avx512))
            return Level::Avx512;
        if (Runs(Level::Avx512Bw))
            return Level::Avx512Bw;
        if (Runs(Level::Avx2))
            return Level::Avx2;
        if (Runs(Level::Ssse3))
            return Level::Ssse3;
        if (Runs(Level::Sse2))
            return Level::Sse2;
        return Level::Scalar;
    }
    const std::optional<Level> named = LevelNamed(setting);
    if (!named) {
        std::fprintf(
            stderr,
            "CINDERVALE_KERNEL=%s: no such kernel variant (scalar, sse2, ssse3, avx2, avx512bw, avx512)\n",
            setting);
        std::_Exit(2);
    }
    if (!Runs(*named)) {
        std::fprintf(stderr, "CINDERVALE_KERNEL=%s: this build or processor cannot run that kernel variant\n",
                     setting);
        std::_Exit(2);
    }
    return *named;
}

} // namespace

std::optional<Level> LevelNamed(std::string_view name) noexcept
{
    if (name == "scalar")
        return Level::Scalar;
    if (name == "sse2")
        return Level::Sse2;
    if (name == "ssse3")
        return Level::Ssse3;
    if (name == "avx2")
        return Level::Avx2;
    if (name == "avx512bw")
        return Level::Avx512Bw;
    if (name == "avx512")
        return Level::Avx512;
    return std::nullopt;
}

bool Runs(Level level) noexcept
{
    switch (level) {
    case Level::Scalar:
        return true;
    case Level::Sse2:
#if defined(__SSE2__)
        return true;
#else
        return false;
#endif
    case Level::Ssse3:
        // The SSSE3 loops are built on x86-64 only, and run where the processor has the shuffle.
#if defined(__x86_64__)
        return __builtin_cpu_supports("ssse3");
#else
        return false;
#endif
    case Level::Avx2:
        // Likewise built on x86-64 only; the check also asks whether the system saves the
        // 256-bit registers. The loops count bits with POPCNT, which every AVX2 processor has,
        // but a virtual machine may hide.
#if defined(__x86_64__)
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#else
        return false;
#endif
    case Level::Avx512Bw:
        // Built on x86-64 only: the 64-bit byte masks and the 512-bit byte shuffle come with BW,
        // the 32-bit permute and the variable shifts with F; the system must save the 512-bit
        // registers, and POPCNT may be hidden as above.
#if defined(__x86_64__)
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("popcnt");
#else
        return false;
#endif
    case Level::Avx512:
        // Built on x86-64 only. Byte compress and expand come with VBMI2; the 64-bit masks with
        // BW; the loops also use BMI2's bit deposit and extract, which a virtual machine may hide
        // as it may POPCNT. The check also asks whether the system saves the 512-bit registers.
#if defined(__x86_64__)
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
               __builtin_cpu_supports("popcnt");
#else
        return false;
#endif
    }
    return false;
}

Level ChosenLevel() noexcept
{
    static const Level level = Decide();
    return level;
}

} // namespace cindervale::kernel
