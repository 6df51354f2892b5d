// Damaged copies of workbooks held against the intact file cell for cell: for each file and each
// kind of damage (zeros, junk, missing bytes, repeated bytes, a cut, flipped bits), seeded copies
// read by the cell readers; every cell given is held against the intact file's cell at its place.
// Prints, per container and kind: copies, copies with a wrong cell, wrong cells, wrong cells that
// were marked checked, cells given, cells lost, recall, the intact file's cells that the reading
// neither gave nor said it could not read (cells/copies), and time.
//
// usage: cindervale-damage-sweep [--copies=N] [--first=SEED] [--kinds=K,K...] [--show=N] [--check]
//                                FILE...
//   --check   exit 1 when a wrong cell is marked checked (an .xls with flipped bits aside: a flip
//             inside a value is beyond any check there), or when zeros, junk or a cut give a
//             wrong cell at all
//   --keep=KIND:SEED:OUT  writes that damaged copy of the first FILE to OUT, and nothing else
#include "FileDamage.h"
#include "XlsCellCheck.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

using namespace cindervale::unpack::testing;

namespace {

std::vector<unsigned char> ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string Container(std::string_view path)
{
    const auto dot = path.rfind('.');
    return dot == std::string_view::npos ? std::string("?") : std::string(path.substr(dot + 1));
}

struct Figures
{
    unsigned copies = 0;
    unsigned copiesWrong = 0;
    unsigned copiesUnaccounted = 0; // copies with a cell neither given nor said not read
    std::size_t unaccounted = 0;
    CellTally tally;
    double seconds = 0;
};

} // namespace

int main(int argc, char** argv)
{
    unsigned copies = 20;
    unsigned first = 1;
    unsigned show = 3;
    bool check = false;
    std::vector<FileDamage> kinds(std::begin(kFileDamages), std::end(kFileDamages));
    std::vector<const char*> files;
    std::string keep;
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg = argv[a];
        if (arg.starts_with("--copies="))
            copies = static_cast<unsigned>(std::strtoul(argv[a] + 9, nullptr, 10));
        else if (arg.starts_with("--first="))
            first = static_cast<unsigned>(std::strtoul(argv[a] + 8, nullptr, 10));
        else if (arg.starts_with("--show="))
            show = static_cast<unsigned>(std::strtoul(argv[a] + 7, nullptr, 10));
        else if (arg == "--check")
            check = true;
        else if (arg.starts_with("--keep="))
            keep = arg.substr(7);
        else if (arg.starts_with("--kinds=")) {
            kinds.clear();
            std::string_view list = arg.substr(8);
            while (!list.empty()) {
                const auto comma = list.find(',');
                const auto kind = FileDamageNamed(list.substr(0, comma));
                if (!kind) {
                    std::fprintf(stderr, "unknown kind of damage: %s\n",
                                 std::string(list.substr(0, comma)).c_str());
                    return 2;
                }
                kinds.push_back(*kind);
                list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
            }
        } else if (arg.starts_with("--")) {
            std::fprintf(stderr, "unknown option: %s\n", argv[a]);
            return 2;
        } else {
            files.push_back(argv[a]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr,
                     "usage: %s [--copies=N] [--first=SEED] [--kinds=K,...] [--show=N] [--check] FILE...\n",
                     argv[0]);
        return 2;
    }
    if (!keep.empty()) {
        const auto colon = keep.find(':');
        const auto second = keep.find(':', colon + 1);
        const auto kind = FileDamageNamed(std::string_view(keep).substr(0, colon));
        if (!kind || colon == std::string::npos || second == std::string::npos)
            return 2;
        const auto copy =
            DamagedCopy(ReadFile(files[0]), *kind,
                        static_cast<unsigned>(std::stoul(keep.substr(colon + 1, second - colon - 1))));
        std::ofstream(keep.substr(second + 1), std::ios::binary)
            .write(reinterpret_cast<const char*>(copy.data()), static_cast<std::streamsize>(copy.size()));
        return 0;
    }

    std::map<std::pair<std::string, int>, Figures> table;
    bool failed = false;
    for (const char* path : files) {
        const std::vector<unsigned char> file = ReadFile(path);
        const CellReading intact = ReadAnyCells(file);
        if (!intact.workbook || intact.cells.empty()) {
            std::fprintf(stderr, "%s: no cells in the intact file\n", path);
            return 2;
        }
        const std::string container = Container(path);
        for (const FileDamage kind : kinds) {
            Figures& figures = table[{container, static_cast<int>(kind)}];
            unsigned shown = 0;
            for (unsigned seed = first; seed < first + copies; ++seed) {
                const auto start = std::chrono::steady_clock::now();
                const CellReading damaged = ReadAnyCells(DamagedCopy(file, kind, seed));
                figures.seconds +=
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                const CellTally tally = CompareCells(intact.cells, damaged.cells);
                ++figures.copies;
                figures.copiesWrong += tally.wrong > 0 ? 1 : 0;
                figures.tally += tally;
                const std::vector<std::string> unaccounted = Unaccounted(intact.cells, damaged);
                figures.copiesUnaccounted += unaccounted.empty() ? 0 : 1;
                figures.unaccounted += unaccounted.size();
                if (!unaccounted.empty() && shown < show) {
                    ++shown;
                    std::printf("%s %s seed %u: %zu cells neither given nor said not read, as %s (%s)\n",
                                path, std::string(FileDamageName(kind)).c_str(), seed, unaccounted.size(),
                                unaccounted.front().c_str(), damaged.lossLine.c_str());
                }
                const bool beyondCheck = kind == FileDamage::Flipped && container == "xls";
                const bool failing =
                    (tally.wrongChecked > 0 && !beyondCheck) ||
                    (tally.wrong > 0 &&
                     (kind == FileDamage::Zeroed || kind == FileDamage::Junk || kind == FileDamage::Cut));
                failed = failed || failing;
                if (tally.wrong > 0 && shown < show) {
                    ++shown;
                    std::printf("%s %s seed %u: %zu wrong (%zu checked)\n", path,
                                std::string(FileDamageName(kind)).c_str(), seed, tally.wrong,
                                tally.wrongChecked);
                    for (std::size_t i = 0; i < tally.wrongCells.size() && i < 3; ++i)
                        std::printf("    %s\n", tally.wrongCells[i].c_str());
                }
            }
        }
    }
    std::printf("%-5s %-9s %7s %11s %8s %14s %9s %8s %7s %12s %8s\n", "file", "damage", "copies",
                "with-wrong", "wrong", "wrong-checked", "given", "lost", "recall", "unaccounted", "seconds");
    for (const auto& [key, figures] : table) {
        const CellTally& t = figures.tally;
        const std::string unaccounted =
            std::to_string(figures.unaccounted) + "/" + std::to_string(figures.copiesUnaccounted);
        std::printf("%-5s %-9s %7u %11u %8zu %14zu %9zu %8zu %7.4f %12s %8.2f\n", key.first.c_str(),
                    std::string(FileDamageName(static_cast<FileDamage>(key.second))).c_str(), figures.copies,
                    figures.copiesWrong, t.wrong, t.wrongChecked, t.given, t.lost,
                    t.intact ? double(t.right) / double(t.intact) : 0.0, unaccounted.c_str(),
                    figures.seconds);
    }
    return check && failed ? 1 : 0;
}
