// cindervale-make-mixed FILE SIZE_MB: writes the benchmarks' mixed test file.
#include "MixedFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: cindervale-make-mixed FILE SIZE_MB\n");
        return 2;
    }
    char* end = nullptr;
    const unsigned long long size = std::strtoull(argv[2], &end, 10);
    // Base 10; a size with no digits, with trailing characters, of zero or above 2^20 MiB (1 TiB)
    // is refused with status 2.
    if (end == argv[2] || *end != '\0' || size == 0 || size > (1ULL << 20)) {
        std::fprintf(stderr, "cindervale-make-mixed: SIZE_MB must be a whole number from 1 to 1048576\n");
        return 2;
    }
    // errno is left by the failed file operation, as WriteMixedFile's header states.
    if (!cindervale::bench::WriteMixedFile(argv[1], size)) {
        std::fprintf(stderr, "cindervale-make-mixed: cannot write %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    return 0;
}
