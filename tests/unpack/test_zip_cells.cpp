// The cells of .xlsx and .ods workbooks: LibreOffice's own files cell for cell against the sheets
// they were written from, small hand-written parts for what LibreOffice never writes, and damaged
// copies, where every cell given must be the intact file's cell at that place.
#include "UnpackTestSupport.h"
#include "cells/CellValues.h"
#include "zip/ZipCells.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <tuple>

namespace cindervale::unpack::testing {
namespace {

const std::string kData = CINDERVALE_CELLS_DATA;

struct Row
{
    std::uint32_t sheet = 0;
    std::string sheetName;
    std::string cell;
    std::string type;
    std::string value;
    std::string formula;

    auto key() const { return std::tie(sheet, cell); }
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << row.sheet << ' ' << row.sheetName << '!' << row.cell << ' ' << row.type << " [" << row.value
               << "] " << row.formula;
}

class Collect : public CellSink
{
public:
    void sheet(std::uint32_t index, std::string_view name) override
    {
        m_index = index;
        m_name = name;
    }
    void cell(const Cell& cell) override
    {
        rows.push_back({m_index, m_name, CellName(cell.row, cell.column),
                        std::string(CellTypeName(cell.type)), cell.value, cell.formula});
    }
    std::vector<Row> rows;

private:
    std::uint32_t m_index = 0;
    std::string m_name;
};

std::optional<std::vector<Row>> ReadCells(const Bytes& file)
{
    Collect collect;
    if (!ReadZipCells(file, collect))
        return std::nullopt;
    return collect.rows;
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string Unescape(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 't')) {
            out.push_back(text[++i] == 'n' ? '\n' : '\t');
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The cells a fixture was written with, with the formula as the given format stores it.
std::vector<Row> Expected(const std::string& name, bool xlsx)
{
    std::ifstream in(kData + "/" + name + ".cells");
    std::vector<Row> rows;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        fields.resize(8);
        rows.push_back({static_cast<std::uint32_t>(std::stoul(fields[0])), fields[1], fields[2], fields[3],
                        Unescape(fields[xlsx ? 7 : 4]), xlsx ? fields[5] : fields[6]});
    }
    return rows;
}

std::vector<Row> Sorted(std::vector<Row> rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        const auto place = [](const Row& r) {
            const auto p = ParseCellName(r.cell);
            return std::make_tuple(r.sheet, p ? p->row : 0, p ? p->column : 0);
        };
        return place(a) < place(b);
    });
    return rows;
}

TEST(ZipCellsTest, LibreOfficeWorkbooksGiveEveryCellAsItWasWritten)
{
    for (const std::string name : {"ledger", "date1904", "repeats"}) {
        for (const bool xlsx : {true, false}) {
            SCOPED_TRACE(name + (xlsx ? ".xlsx" : ".ods"));
            const auto rows = ReadCells(ReadFile(kData + "/" + name + (xlsx ? ".xlsx" : ".ods")));
            ASSERT_TRUE(rows);
            const std::vector<Row> expected = Expected(name, xlsx);
            const std::vector<Row> got = Sorted(*rows);
            for (std::size_t i = 0; i < std::max(expected.size(), got.size()); ++i) {
                if (i < expected.size() && i < got.size())
                    EXPECT_EQ(got[i], expected[i]);
                else if (i < got.size())
                    ADD_FAILURE() << "more: " << got[i];
                else
                    ADD_FAILURE() << "missing: " << expected[i];
            }
        }
    }
}

} // namespace
} // namespace cindervale::unpack::testing
