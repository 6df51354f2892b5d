// Writes holes over a deflated part of a workbook, many times over, runs the search past damage on
// each copy and holds every byte it hands over as known against the intact part: how often it is
// wrong (it must never be), how much it reads, and whether the output before the damage was
// trusted past where the damage began.
//
//   cindervale-hole-precision WORKBOOK MEMBER [SEEDS]
//
// MEMBER is the part's name in the zip (xl/sharedStrings.xml, content.xml ...). Holes of 64, 512
// and 4096 bytes at every tenth of the part, filled with zeros and with SEEDS (default 8) sets of
// random bytes, the part's size known.
#include "HoleCheck.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    using namespace cindervale::unpack;
    using namespace cindervale::unpack::testing;
    if (argc < 3) {
        std::fprintf(stderr, "usage: cindervale-hole-precision WORKBOOK MEMBER [SEEDS]\n");
        return 2;
    }
    const std::string member = argv[2];
    const PartKind kind = member == "content.xml"                             ? PartKind::OpenDocument
                          : member.find("sharedStrings") != std::string::npos ? PartKind::SharedStrings
                                                                              : PartKind::Worksheet;
    const Part part = ZipPart(argv[1], member, kind);
    if (part.data.empty()) {
        std::fprintf(stderr, "cindervale-hole-precision: %s: no deflated part %s\n", argv[1], argv[2]);
        return 1;
    }
    const unsigned seeds = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 8u;
    unsigned cases = 0;
    unsigned wrongCases = 0;
    unsigned prefixCases = 0;
    std::uint64_t known = 0;
    std::uint64_t inferred = 0;
    std::uint64_t wrongInferred = 0;
    unsigned inferredCases = 0;
    for (const std::size_t size : {std::size_t{64}, std::size_t{512}, std::size_t{4096}}) {
        for (int tenth = 1; tenth <= 9; ++tenth) {
            const double at = tenth / 10.0;
            if (static_cast<double>(part.data.size()) * at + static_cast<double>(size) >
                static_cast<double>(part.data.size()))
                continue;
            for (unsigned seed = 0; seed <= seeds; ++seed) {
                const Outcome outcome = DecodeWithHoles(part, {{at, size, seed}}, true);
                ++cases;
                known += outcome.known;
                inferred += outcome.inferred;
                wrongInferred += outcome.wrongInferred;
                inferredCases += outcome.wrongInferred > 0 ? 1 : 0;
                if (outcome.wrongInferred > 0) {
                    std::printf("%zu bytes at %.1f, %s: %llu of %llu inferred bytes wrong\n", size, at,
                                seed == 0 ? "zeros" : ("seed " + std::to_string(seed)).c_str(),
                                static_cast<unsigned long long>(outcome.wrongInferred),
                                static_cast<unsigned long long>(outcome.inferred));
                }
                if (outcome.wrong > 0 || outcome.prefixTrustedTooFar) {
                    std::printf("%zu bytes at %.1f, %s: %llu of %llu known bytes wrong%s\n", size, at,
                                seed == 0 ? "zeros" : ("seed " + std::to_string(seed)).c_str(),
                                static_cast<unsigned long long>(outcome.wrong),
                                static_cast<unsigned long long>(outcome.known),
                                outcome.prefixTrustedTooFar ? ", the start trusted past the damage" : "");
                }
                wrongCases += outcome.wrong > 0 ? 1 : 0;
                prefixCases += outcome.prefixTrustedTooFar ? 1 : 0;
            }
        }
    }
    std::printf("%s: %u holes, %u with a wrong known byte, %u with the start trusted past the damage; "
                "%llu known bytes after the holes (%.2f times the part)\n",
                part.name.c_str(), cases, wrongCases, prefixCases, static_cast<unsigned long long>(known),
                static_cast<double>(known) / static_cast<double>(part.intact.size()));
    std::printf("%llu bytes inferred, %llu of them wrong, in %u holes\n",
                static_cast<unsigned long long>(inferred), static_cast<unsigned long long>(wrongInferred),
                inferredCases);
    return wrongCases > 0 || prefixCases > 0 || inferredCases > 0 ? 1 : 0;
}
