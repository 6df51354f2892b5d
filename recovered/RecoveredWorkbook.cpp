#include "RecoveredWorkbook.h"

#include "SheetNames.h"
#include "Utf8Text.h"
#include "WorkbookCells.h"
#include "cells/CellValues.h"
#include "cells/SheetLosses.h"
#include "xml/SchemaValues.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace cindervale::recovered {

namespace {

constexpr std::string_view kReportName = "Recovery report";
// A column's width where the workbook gives none, in characters.
constexpr double kDefaultWidth = 8.43;
// A cell holds at most this many characters; a longer text is cut there and the report says so.
constexpr std::size_t kLongestText = 32767;
// Format codes of the source's own taken over at most: a workbook has a few dozen; a damaged one
// might seem to have any number.
constexpr std::size_t kMostFormats = 1000;
// The report's lists go on over further rows, each cell holding at most this much of them.
constexpr std::size_t kListPiece = 8000;
// The first day a workbook of the 1900 date system shows truly (1900-03-01, as days since
// 1899-12-30): before it its serial numbers count the day 1900-02-29 that never was.
constexpr double kFirstTrueSerial = 61;
// The shade of a cell whose bytes nothing confirmed: a pale amber, unlike any fill a value needs.
constexpr lxw_color_t kUncheckedFill = 0xFFE699;
constexpr std::string_view kUncheckedNote =
    "Shaded cells were read from bytes that no checksum confirmed (past damage, or in a part that "
    "was damaged): their values may be wrong. Check them against another copy where you can.";

// Text as an XML part may hold it: valid UTF-8 of characters XML allows (a damaged name may be
// anything); every other byte becomes U+FFFD.
std::string XmlText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t length = filelist::DecodeUtf8(text, i, c);
        const bool allowed =
            length != 0 && c != 0xFFFE && c != 0xFFFF && (c >= 0x20 || c == '\t' || c == '\n' || c == '\r');
        if (!allowed) {
            out += "\xEF\xBF\xBD";
            i += length == 0 ? 1 : length;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

// The start of text within kLongestText characters (UTF-16 units, as spreadsheets count).
std::string_view CutText(std::string_view text, bool& cut)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0) == 0x80)
            continue;
        units += b >= 0xF0 ? 2 : 1;
        if (units > kLongestText) {
            cut = true;
            return text.substr(0, i);
        }
    }
    return text;
}

// Items joined by ", " into pieces of at most kListPiece bytes each.
std::vector<std::string> Pieces(const std::vector<std::string>& items)
{
    std::vector<std::string> pieces(1);
    for (const std::string& item : items) {
        if (!pieces.back().empty() && pieces.back().size() + 2 + item.size() > kListPiece)
            pieces.emplace_back();
        if (!pieces.back().empty())
            pieces.back() += ", ";
        pieces.back() += item;
    }
    if (pieces.back().empty())
        pieces.pop_back();
    return pieces;
}

void Check(lxw_error error, const char* doing)
{
    if (error != LXW_NO_ERROR)
        throw WorkbookWriteError(std::string(doing) + ": " + lxw_strerror(error));
}

// The cells as they come, into a workbook of constant memory: each sheet is written a row at a
// time, so a sheet's cells must come row by row, as every reader gives them. A cell that comes
// for a row already written cannot be placed any more: the report lists it with its value.
class WorkbookWriter final : public unpack::CellSink
{
public:
    WorkbookWriter(const std::string& path, const RecoverySource& source) : m_source(source)
    {
        lxw_workbook_options options = {};
        options.constant_memory = LXW_TRUE;
        options.use_zip64 = LXW_TRUE;
        m_book = workbook_new_opt(path.c_str(), &options);
        if (!m_book)
            throw WorkbookWriteError("the workbook could not be started");
        m_date = workbook_add_format(m_book);
        format_set_num_format(m_date, "yyyy-mm-dd");
        m_dateTime = workbook_add_format(m_book);
        format_set_num_format(m_dateTime, "yyyy-mm-dd hh:mm:ss");
        m_time = workbook_add_format(m_book);
        format_set_num_format(m_time, "[h]:mm:ss");
        m_boolean = workbook_add_format(m_book);
        format_set_num_format(m_boolean, "\"TRUE\";\"TRUE\";\"FALSE\"");
        for (const auto& [format, code] :
             {std::pair{m_date, "yyyy-mm-dd"}, std::pair{m_dateTime, "yyyy-mm-dd hh:mm:ss"},
              std::pair{m_time, "[h]:mm:ss"}, std::pair{m_boolean, "\"TRUE\";\"TRUE\";\"FALSE\""}})
            m_codes.emplace(format, code);
        m_bold = workbook_add_format(m_book);
        format_set_bold(m_bold);
        m_names.reserve(kReportName);
    }

    ~WorkbookWriter() override
    {
        if (m_book)
            workbook_close(m_book); // only after a failure: its file is removed
    }

    void sheet(std::uint32_t index, std::string_view name) override
    {
        const auto known = std::find_if(m_sheets.begin(), m_sheets.end(),
                                        [&](const Sheet& sheet) { return sheet.index == index; });
        if (known != m_sheets.end()) {
            m_current = static_cast<std::size_t>(known - m_sheets.begin());
            return;
        }
        Sheet sheet;
        sheet.index = index;
        sheet.stored = XmlText(name);
        sheet.name = m_names.take(sheet.stored, index);
        sheet.worksheet = workbook_add_worksheet(m_book, sheet.name.c_str());
        if (!sheet.worksheet)
            throw WorkbookWriteError("the sheet \"" + sheet.name + "\" could not be added");
        m_sheets.push_back(std::move(sheet));
        m_current = m_sheets.size() - 1;
    }

    void cell(const unpack::Cell& cell) override
    {
        if (!m_current)
            sheet(0, "Sheet1"); // no reader gives a cell before its sheet; a cell is never dropped
        Sheet& sheet = m_sheets[*m_current];
        if (cell.type == unpack::CellType::Lost) {
            sheet.lost.emplace_back(cell.row, cell.column);
            ++m_summary.lost;
            return;
        }
        if (sheet.row && cell.row < *sheet.row) {
            sheet.unplaced.push_back(unpack::CellName(cell.row, cell.column) + " " + cell.value);
            return;
        }
        if (!sheet.row || cell.row != *sheet.row) {
            sheet.row = cell.row;
            sheet.columns.clear();
        }
        // A place given twice keeps its first value, as the CSV of the sheet does. Columns come in
        // order but after damage, so the list is mostly appended to and seldom searched.
        const bool inOrder = sheet.columns.empty() || cell.column > sheet.columns.back();
        if (!inOrder &&
            std::find(sheet.columns.begin(), sheet.columns.end(), cell.column) != sheet.columns.end())
            return;
        sheet.columns.push_back(cell.column);
        const lxw_error error = write(sheet.worksheet, cell);
        if (error != LXW_NO_ERROR) {
            sheet.unplaced.push_back(unpack::CellName(cell.row, cell.column) + " " + cell.value + " (" +
                                     lxw_strerror(error) + ")");
            return;
        }
        ++sheet.cells;
        ++m_summary.cells;
        if (unpack::IsDayOrTime(cell.type)) {
            // As wide as its format shows it, with a character to spare.
            const auto code = m_codes.find(m_lastFormat);
            const double need = (code != m_codes.end() ? static_cast<double>(code->second.size()) : 10.0) + 1;
            double& width = sheet.needed[cell.column];
            width = std::max(width, need);
        }
        if (!cell.checked) {
            ++sheet.unchecked;
            ++m_summary.unchecked;
        }
    }

    void columns(std::uint32_t first, std::uint32_t last, double width) override
    {
        if (m_current && first <= last && last < LXW_COL_MAX)
            m_sheets[*m_current].widths.push_back({first, last, width});
    }

    void limit(std::uint64_t most) override { m_summary.limit = most; }
    void bound(std::string_view note) override { m_summary.bound = note; }

    RecoverySummary finish(const LongStep& longStep, const unpack::LossTally& tally)
    {
        for (const Sheet& sheet : m_sheets)
            setWidths(sheet);
        writeReport(tally);
        lxw_doc_properties properties = {};
        const std::string title = "Recovered from " + m_source.path;
        const std::string comments =
            "Recovered by " + m_source.program + " from " + m_source.path + " on " + m_source.date + ".";
        const std::string titleText = XmlText(title);
        const std::string commentText = XmlText(comments);
        properties.title = const_cast<char*>(titleText.c_str());
        properties.comments = const_cast<char*>(commentText.c_str());
        Check(workbook_set_properties(m_book, &properties), "setting the document properties");
        lxw_workbook* const book = std::exchange(m_book, nullptr);
        lxw_error closed = LXW_NO_ERROR;
        const std::function<void()> close = [&] { closed = workbook_close(book); };
        if (longStep)
            longStep(close);
        else
            close();
        Check(closed, "writing the workbook");
        m_summary.sheets = static_cast<std::uint32_t>(m_sheets.size());
        for (const unpack::SheetAccount& sheet : tally.sheets()) {
            if (const std::string text = unpack::UnreadText(unpack::UnreadOf(sheet)); !text.empty())
                m_summary.losses.push_back(sheet.name + ": " + text);
        }
        if (tally.sheetsMayBeLost())
            m_summary.losses.emplace_back(unpack::kSheetsUnknown);
        for (const auto& [where, offset] : tally.damageBeyondSheets())
            m_summary.losses.push_back(where + " from byte " + std::to_string(offset));
        m_summary.lossLine = unpack::LossLine(tally);
        return m_summary;
    }

private:
    struct Sheet
    {
        std::uint32_t index = 0;
        std::string stored; // as the source names it
        std::string name;   // as this workbook does
        lxw_worksheet* worksheet = nullptr;
        std::optional<std::uint32_t> row;   // the row being written
        std::vector<std::uint32_t> columns; // its columns written so far
        std::uint64_t cells = 0;
        std::uint64_t unchecked = 0;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> lost;
        std::vector<std::string> unplaced;
        // The widths the source gives its columns (first, last, characters), and, by column, the
        // width its days and times need to show whole.
        struct Width
        {
            std::uint32_t first;
            std::uint32_t last;
            double width;
        };
        std::vector<Width> widths;
        std::map<std::uint32_t, double> needed;
    };

    // The source's widths; where it gives none, a column of days or times is made wide enough
    // for them, where a spreadsheet would show ### in its default width.
    void setWidths(const Sheet& sheet)
    {
        for (const Sheet::Width& width : sheet.widths) {
            // The file stores a width with the cell's padding (five pixels, of seven a
            // character); the writer adds it.
            const double characters = std::max(0.0, (width.width * 7 - 5) / 7);
            Check(worksheet_set_column(sheet.worksheet, static_cast<lxw_col_t>(width.first),
                                       static_cast<lxw_col_t>(width.last), characters, nullptr),
                  "setting a column's width");
        }
        for (const auto& [at, need] : sheet.needed) {
            const std::uint32_t column = at;
            const bool given =
                std::any_of(sheet.widths.begin(), sheet.widths.end(),
                            [&](const Sheet::Width& w) { return w.first <= column && column <= w.last; });
            if (!given && need > kDefaultWidth)
                Check(worksheet_set_column(sheet.worksheet, static_cast<lxw_col_t>(column),
                                           static_cast<lxw_col_t>(column), need, nullptr),
                      "setting a column's width");
        }
    }

    lxw_error write(lxw_worksheet* worksheet, const unpack::Cell& cell)
    {
        m_checked = cell.checked;
        const auto row = static_cast<lxw_row_t>(cell.row);
        const auto column = static_cast<lxw_col_t>(cell.column);
        if (cell.row >= LXW_ROW_MAX || cell.column >= LXW_COL_MAX)
            return LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE;
        // A formula is written only where it is in the spreadsheet's own syntax (an .xlsx's);
        // an OpenDocument formula goes as its value.
        const bool formula = !cell.formula.empty() && cell.formula.front() == '=';
        const std::string formulaText = formula ? XmlText(cell.formula) : std::string();
        bool cut = false;
        switch (cell.type) {
        case unpack::CellType::Number:
            return formula ? worksheet_write_formula_num(worksheet, row, column, formulaText.c_str(),
                                                         shade(nullptr), cell.number)
                           : worksheet_write_number(worksheet, row, column, cell.number, shade(nullptr));
        case unpack::CellType::Date:
        case unpack::CellType::DateTime:
        case unpack::CellType::Time: {
            m_lastFormat = formatOf(cell);
            lxw_format* const format = shade(m_lastFormat);
            double serial = cell.number;
            if (cell.type != unpack::CellType::Time && serial < kFirstTrueSerial) {
                if (serial < 2) {
                    // Before 1900-01-01 no workbook of the 1900 system shows a day: its text.
                    return worksheet_write_string(worksheet, row, column, cell.value.c_str(), shade(nullptr));
                }
                serial -= 1; // the serial numbers of January and February 1900 run one behind
            }
            return formula ? worksheet_write_formula_num(worksheet, row, column, formulaText.c_str(), format,
                                                         serial)
                           : worksheet_write_number(worksheet, row, column, serial, format);
        }
        case unpack::CellType::Boolean:
            return formula
                       ? worksheet_write_formula_num(worksheet, row, column, formulaText.c_str(),
                                                     shade(m_boolean), cell.number != 0 ? 1 : 0)
                       : worksheet_write_boolean(worksheet, row, column, cell.number != 0, shade(nullptr));
        case unpack::CellType::Error:
        case unpack::CellType::Text: {
            // The text's own _xHHHH_ would read back as the character it names.
            const std::string text = unpack::EscapeLiteralEscapes(CutText(XmlText(cell.value), cut));
            if (cut)
                ++m_cutTexts;
            return formula ? worksheet_write_formula_str(worksheet, row, column, formulaText.c_str(),
                                                         shade(nullptr), text.c_str())
                           : worksheet_write_string(worksheet, row, column, text.c_str(), shade(nullptr));
        }
        case unpack::CellType::Lost:
            break;
        }
        return LXW_NO_ERROR;
    }

    // The file's own format code for a day or time where it gave one, ours otherwise.
    lxw_format* formatOf(const unpack::Cell& cell)
    {
        if (!cell.format.empty()) {
            const auto known = m_formats.find(cell.format);
            if (known != m_formats.end())
                return known->second;
            if (m_formats.size() < kMostFormats) {
                lxw_format* const format = workbook_add_format(m_book);
                const std::string code = XmlText(cell.format);
                format_set_num_format(format, code.c_str());
                m_formats.emplace(cell.format, format);
                m_codes.emplace(format, code);
                return format;
            }
        }
        return cell.type == unpack::CellType::Date       ? m_date
               : cell.type == unpack::CellType::DateTime ? m_dateTime
                                                         : m_time;
    }

    // The format as it is for a checked cell; for one that is not, the same shaded.
    lxw_format* shade(lxw_format* format)
    {
        if (m_checked)
            return format;
        const auto known = m_shaded.find(format);
        if (known != m_shaded.end())
            return known->second;
        lxw_format* const shaded = workbook_add_format(m_book);
        format_set_bg_color(shaded, kUncheckedFill);
        format_set_pattern(shaded, LXW_PATTERN_SOLID);
        if (const auto code = m_codes.find(format); code != m_codes.end())
            format_set_num_format(shaded, code->second.c_str());
        m_shaded.emplace(format, shaded);
        return shaded;
    }

    void put(std::uint32_t row, std::uint32_t column, std::string_view text, lxw_format* format = nullptr)
    {
        bool cut = false;
        const std::string value = unpack::EscapeLiteralEscapes(CutText(XmlText(text), cut));
        Check(worksheet_write_string(m_report, row, static_cast<lxw_col_t>(column), value.c_str(), format),
              "writing the report");
    }

    void putNumber(std::uint32_t row, std::uint32_t column, double value)
    {
        Check(worksheet_write_number(m_report, row, static_cast<lxw_col_t>(column), value, nullptr),
              "writing the report");
    }

    void writeReport(const unpack::LossTally& tally)
    {
        m_report = workbook_add_worksheet(m_book, std::string(kReportName).c_str());
        if (!m_report)
            throw WorkbookWriteError("the report sheet could not be added");
        worksheet_set_column(m_report, 0, 0, 26, nullptr);
        worksheet_set_column(m_report, 1, 1, 24, nullptr);
        worksheet_set_column(m_report, 2, 4, 14, nullptr);
        worksheet_set_column(m_report, 5, 6, 14, nullptr);
        worksheet_set_column(m_report, 7, 7, 28, nullptr);
        worksheet_set_column(m_report, 8, 9, 40, nullptr);
        std::uint32_t row = 0;
        put(row++, 0, "Recovery report", m_bold);
        put(row, 0, "Recovered from");
        put(row++, 1, m_source.path);
        put(row, 0, "Recovered on");
        put(row++, 1, m_source.date);
        put(row, 0, "Recovered by");
        put(row++, 1, m_source.program);
        put(row, 0, "Cells recovered");
        putNumber(row++, 1, static_cast<double>(m_summary.cells));
        put(row, 0, "Cells whose values are lost");
        putNumber(row++, 1, static_cast<double>(m_summary.lost));
        put(row, 0, "Cells not checked");
        putNumber(row, 1, static_cast<double>(m_summary.unchecked));
        if (m_summary.unchecked > 0)
            put(row, 2, kUncheckedNote);
        ++row;
        if (m_summary.limit != 0) {
            put(row, 0, "Reading stopped");
            put(row++, 1, unpack::LimitNote(m_summary.limit));
        }
        if (!m_summary.bound.empty()) {
            put(row, 0, "Reading stopped");
            put(row++, 1, m_summary.bound);
        }
        ++row;

        put(row, 0, "Sheet", m_bold);
        put(row, 1, "Sheet in this workbook", m_bold);
        put(row, 2, "Cells recovered", m_bold);
        put(row, 3, "Cells lost", m_bold);
        put(row, 4, "Not placed", m_bold);
        put(row, 5, "Not checked", m_bold);
        put(row, 6, "Extent declared", m_bold);
        put(row, 7, "Not read", m_bold);
        put(row, 8, "Places not read", m_bold);
        put(row++, 9, "Cells whose values are lost", m_bold);
        const auto accountOf = [&](std::uint32_t index) -> const unpack::SheetAccount* {
            for (const unpack::SheetAccount& account : tally.sheets()) {
                if (account.index == index)
                    return &account;
            }
            return nullptr;
        };
        std::vector<const Sheet*> nothing;
        std::vector<const Sheet*> renamed;
        for (const Sheet& sheet : m_sheets) {
            const unpack::SheetAccount* const account = accountOf(sheet.index);
            const unpack::Unread unread = account ? unpack::UnreadOf(*account) : unpack::Unread{};
            put(row, 0, sheet.stored);
            put(row, 1, sheet.name);
            putNumber(row, 2, static_cast<double>(sheet.cells));
            putNumber(row, 3, static_cast<double>(sheet.lost.size()));
            putNumber(row, 4, static_cast<double>(sheet.unplaced.size()));
            putNumber(row, 5, static_cast<double>(sheet.unchecked));
            if (account && account->declared)
                put(row, 6,
                    unpack::CellName(account->declared->firstRow, account->declared->firstColumn) + ":" +
                        unpack::CellName(account->declared->lastRow, account->declared->lastColumn));
            put(row, 7, unpack::UnreadText(unread));
            const std::vector<std::string> unreadPieces = Pieces(unread.ranges);
            const std::vector<std::string> lostPieces = Pieces(unpack::LostRanges(sheet.lost));
            for (std::size_t i = 0; i < unreadPieces.size(); ++i)
                put(row + static_cast<std::uint32_t>(i), 8, unreadPieces[i]);
            for (std::size_t i = 0; i < lostPieces.size(); ++i)
                put(row + static_cast<std::uint32_t>(i), 9, lostPieces[i]);
            row += static_cast<std::uint32_t>(
                std::max<std::size_t>({1, unreadPieces.size(), lostPieces.size()}));
            if (unread.gapped && sheet.cells == 0 && sheet.lost.empty())
                nothing.push_back(&sheet);
            if (sheet.name != sheet.stored)
                renamed.push_back(&sheet);
        }
        if (m_sheets.empty())
            put(row++, 0, "No sheet could be read.");
        ++row;

        put(row++, 0, "Damage found", m_bold);
        const auto beyond = tally.damageBeyondSheets();
        bool anyGap = false;
        for (const unpack::SheetAccount& account : tally.sheets())
            anyGap = anyGap || !account.gaps.empty();
        if (!anyGap && beyond.empty() && !tally.sheetsMayBeLost()) {
            put(row++, 0, "None: every part read was whole.");
        } else {
            put(row, 0, "Sheet or part", m_bold);
            put(row, 1, "What was not read", m_bold);
            put(row, 2, "Part or stream", m_bold);
            put(row++, 3, "From byte", m_bold);
        }
        for (const Sheet& sheet : m_sheets) {
            const unpack::SheetAccount* const account = accountOf(sheet.index);
            if (!account || account->gaps.empty())
                continue;
            put(row, 0, sheet.stored);
            put(row, 1, unpack::UnreadText(unpack::UnreadOf(*account)));
            for (const unpack::SheetGap& gap : account->gaps) {
                if (gap.where.empty()) {
                    put(row++, 2, unpack::kSheetNotFound);
                    continue;
                }
                put(row, 2, gap.where);
                putNumber(row++, 3, static_cast<double>(gap.offset));
            }
        }
        if (tally.sheetsMayBeLost())
            put(row++, 1, unpack::kSheetsUnknown);
        for (const auto& [where, offset] : beyond) {
            put(row, 0, where);
            put(row, 1, "the cells that rest on it are counted lost, or shaded as not checked");
            put(row, 2, where);
            putNumber(row++, 3, static_cast<double>(offset));
        }
        ++row;

        if (!nothing.empty()) {
            put(row++, 0, "Sheets of which nothing could be read", m_bold);
            for (const Sheet* sheet : nothing)
                put(row++, 0, sheet->stored);
            ++row;
        }
        if (!renamed.empty()) {
            put(row, 0, "Sheets renamed", m_bold);
            put(row++, 1, "as", m_bold);
            for (const Sheet* sheet : renamed) {
                put(row, 0, sheet->stored);
                put(row++, 1, sheet->name);
            }
            ++row;
        }
        bool anyUnplaced = false;
        for (const Sheet& sheet : m_sheets) {
            if (sheet.unplaced.empty())
                continue;
            if (!anyUnplaced)
                put(row++, 0, "Cells that could not be placed (came after their row), with their values",
                    m_bold);
            anyUnplaced = true;
            const std::vector<std::string> pieces = Pieces(sheet.unplaced);
            for (const std::string& piece : pieces) {
                put(row, 0, sheet.name);
                put(row++, 1, piece);
            }
        }
        if (m_cutTexts > 0) {
            put(row, 0, "Texts cut to 32,767 characters");
            putNumber(row++, 1, static_cast<double>(m_cutTexts));
        }
    }

    const RecoverySource& m_source;
    lxw_workbook* m_book = nullptr;
    lxw_worksheet* m_report = nullptr;
    lxw_format* m_date = nullptr;
    lxw_format* m_dateTime = nullptr;
    lxw_format* m_time = nullptr;
    lxw_format* m_boolean = nullptr;
    lxw_format* m_bold = nullptr;
    std::map<std::string, lxw_format*> m_formats; // by the source's format code
    std::map<lxw_format*, std::string> m_codes;   // each number format's code
    std::map<lxw_format*, lxw_format*> m_shaded;  // each format's shaded twin (nullptr: General)
    bool m_checked = true;                        // of the cell being written
    lxw_format* m_lastFormat = nullptr;           // the number format of the last day or time written
    SheetNames m_names;
    std::vector<Sheet> m_sheets;
    std::optional<std::size_t> m_current;
    std::uint64_t m_cutTexts = 0;
    RecoverySummary m_summary;
};

// A file of its own beside target, removed unless it was renamed over target.
class TemporaryBeside
{
public:
    explicit TemporaryBeside(const std::string& target)
    {
        const std::size_t slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
        std::string pattern = folder + "." + name + ".XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            const int error = errno;
            throw WorkbookWriteError(
                (folder.empty() ? std::string(".") : folder) + ": " + std::strerror(error), error);
        }
        ::close(fd);
        m_path = pattern;
    }
    ~TemporaryBeside()
    {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    const std::string& path() const noexcept { return m_path; }
    void renameTo(const std::string& target)
    {
        // A new file's mode, as any save gives it (the temporary one was made for us alone).
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(m_path.c_str(), 0666 & ~mask);
        if (std::rename(m_path.c_str(), target.c_str()) != 0) {
            const int error = errno;
            throw WorkbookWriteError(target + ": " + std::strerror(error), error);
        }
        m_path.clear();
    }

private:
    std::string m_path;
};

} // namespace

std::string RecoveryDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    ::localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

RecoverySummary WriteRecoveredWorkbook(std::span<const unsigned char> file, const RecoverySource& source,
                                       const std::string& target, unpack::WorkMeter& meter,
                                       const LongStep& longStep)
{
    TemporaryBeside temporary(target);
    RecoverySummary summary;
    {
        WorkbookWriter writer(temporary.path(), source);
        unpack::LossTally tally(&writer);
        const bool found = unpack::ReadWorkbookCells(file, tally, meter);
        summary.stopped = meter.stopped();
        if (!found || summary.stopped)
            return summary;
        summary = writer.finish(longStep, tally);
    }
    summary.found = true;
    temporary.renameTo(target);
    return summary;
}

} // namespace cindervale::recovered
