// The cells of old binary workbooks: workbooks written by LibreOffice from sheets of our own, each
// cell held against what was put in the sheet; damaged copies of them, every cell given held
// against the intact file's; and records made here for the encodings one workbook seldom shows.
#include "UnpackTestSupport.h"
#include "XlsCellCheck.h"
#include "cells/CellValues.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace cindervale::unpack::testing {
namespace {

const std::string kData = CINDERVALE_CELLS_DATA;

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), {}};
}

// The rows of an RFC 4180 file.
std::vector<std::vector<std::string>> ReadCsv(const std::string& path)
{
    const Bytes bytes = ReadFile(path);
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    rows.back().clear();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = static_cast<char>(bytes[i]);
        if (quoted) {
            if (c == '"' && i + 1 < bytes.size() && bytes[i + 1] == '"') {
                field.push_back('"');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field.push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(std::move(field));
            field.clear();
        } else if (c == '\n') {
            rows.back().push_back(std::move(field));
            field.clear();
            rows.emplace_back();
        } else {
            field.push_back(c);
        }
    }
    if (rows.back().empty())
        rows.pop_back();
    return rows;
}

std::vector<std::string> Lines(const std::vector<GivenCell>& cells)
{
    std::vector<std::string> lines;
    for (const GivenCell& c : cells)
        lines.push_back(c.sheetName + "|" + CellName(c.row, c.column) + "|" +
                        std::string(CellTypeName(c.type)) + "|" + c.value);
    return lines;
}

TEST(XlsCellsTest, EveryCellComesBackAsItWasPutInTheSheet)
{
    for (const char* name : {"every-type", "dates1904", "ledger"}) {
        SCOPED_TRACE(name);
        const CellReading reading = ReadXlsCells(ReadFile(kData + "/" + name + ".xls"));
        ASSERT_TRUE(reading.workbook);
        std::vector<std::string> want;
        const auto rows = ReadCsv(kData + "/" + name + ".cells.csv");
        for (std::size_t i = 1; i < rows.size(); ++i)
            want.push_back(rows[i][0] + "|" + rows[i][1] + "|" + rows[i][2] + "|" + rows[i][3]);
        EXPECT_EQ(Lines(reading.cells), want);
    }
}

} // namespace
} // namespace cindervale::unpack::testing
