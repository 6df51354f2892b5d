// Damaged copies of .xls files held against the intact file cell for cell: for each kind of
// damage, many seeded copies; prints the cells given right, as lost, as numbers (dates whose
// format was lost) and wrong, and the recall.
//
// usage: cindervale-xls-cell-damage SEEDS FILE.xls...
#include "XlsCellCheck.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace cindervale::unpack::testing;

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SEEDS FILE.xls...\n", argv[0]);
        return 2;
    }
    const unsigned seeds = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
    if (const char* keep = std::getenv("XLS_DAMAGE_KEEP")) {
        // KIND:SEED:PATH writes that one damaged copy, to look at.
        unsigned kind = 0;
        unsigned seed = 0;
        char path[512] = {};
        if (std::sscanf(keep, "%u:%u:%511s", &kind, &seed, path) == 3) {
            std::ifstream in(argv[2], std::ios::binary);
            const std::vector<unsigned char> file{std::istreambuf_iterator<char>(in), {}};
            const auto copy = Damaged(file, static_cast<XlsDamage>(kind), seed);
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(copy.data()), static_cast<std::streamsize>(copy.size()));
            return 0;
        }
    }
    int status = 0;
    for (int a = 2; a < argc; ++a) {
        std::ifstream in(argv[a], std::ios::binary);
        const std::vector<unsigned char> file{std::istreambuf_iterator<char>(in), {}};
        const CellReading intact = ReadXlsCells(file);
        std::printf("%s: %zu cells\n", argv[a], intact.cells.size());
        for (const XlsDamage damage :
             {XlsDamage::Junk, XlsDamage::Zeroed4K, XlsDamage::Cut, XlsDamage::HeaderZeroed,
              XlsDamage::TableJunk, XlsDamage::StringsJunk, XlsDamage::StringsZeroed}) {
            CellTally total;
            const unsigned runs = damage == XlsDamage::HeaderZeroed ? 1 : seeds;
            for (unsigned seed = 1; seed <= runs; ++seed) {
                const CellTally tally =
                    CompareCells(intact.cells, ReadXlsCells(Damaged(file, damage, seed)).cells);
                if (tally.wrong > 0 && total.wrong == 0)
                    std::printf("  %s seed %u: %zu wrong\n", XlsDamageName(damage), seed, tally.wrong);
                total += tally;
            }
            std::printf("  %-14s %4u copies: recall %.4f  right %zu  as-number %zu  lost %zu  wrong %zu\n",
                        XlsDamageName(damage), runs,
                        total.intact ? double(total.right) / double(total.intact) : 0.0, total.right,
                        total.asNumber, total.lost, total.wrong);
            for (const std::string& cell : total.wrongCells)
                std::printf("    wrong: %s\n", cell.c_str());
            status = total.wrong > 0 ? 1 : status;
        }
    }
    return status;
}
