/*
 * Writes recovered cells as CSV in two shapes. LongCsvWriter streams one line per cell into a
 * single sink, reusing the quoted file and sheet fields set by beginFile and sheet. SheetCsvWriter
 * makes a folder per input file and a CSV per sheet: it holds a sheet's cells until the next sheet
 * or endFile, then sorts them into a grid and writes it, and endFile adds a report that
 * SheetReport builds from the loss tally. Unique, PlainFileName and InputBaseName turn input and
 * sheet names into distinct file names, and MakeFolder creates folders as mkdir -p does.
 */
#include "CsvCells.h"

#include "cells/CellValues.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace cindervale::tools {

// Returns name if it is unused, else the first free "name (2)", "name (3)" and so on, and records
// the one chosen: a second "Sheet" becomes "Sheet (2)".
std::string Unique(std::set<std::string>& used, const std::string& name)
{
    std::string candidate = name;
    for (unsigned n = 2; used.count(candidate) != 0; ++n)
        candidate = name + " (" + std::to_string(n) + ")";
    used.insert(candidate);
    return candidate;
}

// Trailing slashes go, but a lone "/" stays; what follows the last slash is kept, so
// "data/book.xlsx/" gives "book.xlsx". The result views into file.
std::string_view InputBaseName(std::string_view file)
{
    if (file == "-")
        return "standard input";
    std::string_view base = file;
    while (base.size() > 1 && base.back() == '/')
        base.remove_suffix(1);
    if (const std::size_t slash = base.rfind('/'); slash != std::string_view::npos && base.size() > 1)
        base.remove_prefix(slash + 1);
    return base;
}

void MakeFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0777) == 0)
        return;
    // ENOENT means a parent is missing: the parent is made first, recursively, and then this
    // folder is tried once more.
    if (errno == ENOENT) {
        // Its parent first, as mkdir -p does.
        std::string parent = path;
        while (parent.size() > 1 && parent.back() == '/')
            parent.pop_back();
        const std::size_t slash = parent.rfind('/');
        if (slash != std::string::npos && slash > 0) {
            MakeFolder(parent.substr(0, slash));
            if (::mkdir(path.c_str(), 0777) == 0)
                return;
        }
    }
    // errno is saved before stat can overwrite it; an existing directory counts as success, and
    // anything else throws.
    const int error = errno;
    struct stat info = {};
    if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return;
    throw OutputSink::OutputError(path + ": cannot make the folder: " + std::strerror(error));
}

void AppendCsvField(std::string& out, std::string_view field)
{
    // Only fields holding a comma, quote, CR or LF are quoted; inside the quotes each quote is
    // doubled, so a"b becomes "a""b".
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(field);
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

LongCsvWriter::LongCsvWriter(OutputSink& sink) : m_sink(sink)
{
    m_sink.append("file,sheet,cell,type,value,formula,checked\n");
}

void LongCsvWriter::beginFile(std::string_view file)
{
    // Quoted once here, this field is copied into every cell line of the file.
    m_file.clear();
    AppendCsvField(m_file, file);
    m_sheet.clear();
}

void LongCsvWriter::sheet(std::uint32_t, std::string_view name)
{
    m_sheet.clear();
    AppendCsvField(m_sheet, name);
}

void LongCsvWriter::cell(const unpack::Cell& cell)
{
    // m_line is reused so its capacity is kept; the cell name and type go in unquoted, the value
    // and formula quoted as needed.
    m_line.clear();
    m_line += m_file;
    m_line += ',';
    m_line += m_sheet;
    m_line += ',';
    m_line += unpack::CellName(cell.row, cell.column);
    m_line += ',';
    m_line += unpack::CellTypeName(cell.type);
    m_line += ',';
    AppendCsvField(m_line, cell.value);
    m_line += ',';
    AppendCsvField(m_line, cell.formula);
    m_line += cell.checked ? ",yes\n" : ",no\n";
    m_sink.append(m_line);
    ++m_cells;
}

std::string SheetReport(const unpack::LossTally& tally)
{
    const auto joined = [](const std::vector<std::string>& items) {
        std::string text;
        for (const std::string& item : items)
            text += (text.empty() ? "" : " ") + item;
        return text;
    };
    // One line per sheet with nine fields; lines for damage outside the sheets leave eight fields
    // empty, so their text lands in the damage column.
    std::string report = "sheet,declared extent,cells recovered,cells lost,places not read,not read,not read "
                         "ranges,lost cells,damage\n";
    for (const unpack::SheetAccount& sheet : tally.sheets()) {
        const unpack::Unread unread = unpack::UnreadOf(sheet);
        std::string declared;
        if (sheet.declared)
            declared = unpack::CellName(sheet.declared->firstRow, sheet.declared->firstColumn) + ":" +
                       unpack::CellName(sheet.declared->lastRow, sheet.declared->lastColumn);
        std::vector<std::string> damage;
        for (const unpack::SheetGap& gap : sheet.gaps) {
            // A gap with no place named is reported as the sheet not being found.
            damage.push_back(gap.where.empty() ? std::string(unpack::kSheetNotFound)
                                               : gap.where + " from byte " + std::to_string(gap.offset));
        }
        std::string places;
        // The count of places is shown only when there are gaps and what is unread is neither open
        // nor nothing.
        if (unread.gapped && !unread.open && !unread.nothing)
            places = std::to_string(unread.places);
        const std::vector<std::string> fields = {sheet.name,
                                                 declared,
                                                 std::to_string(sheet.cells),
                                                 std::to_string(sheet.lost.size()),
                                                 places,
                                                 unpack::UnreadText(unread),
                                                 joined(unread.ranges),
                                                 joined(unpack::LostRanges(sheet.lost)),
                                                 [&] {
                                                     std::string text;
                                                     for (const std::string& item : damage)
                                                         text += (text.empty() ? "" : "; ") + item;
                                                     return text;
                                                 }()};
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0)
                report += ',';
            AppendCsvField(report, fields[i]);
        }
        report += '\n';
    }
    // Damage outside every sheet (the shared strings, the styles, the workbook's globals).
    if (tally.sheetsMayBeLost()) {
        report += ",,,,,,,,";
        AppendCsvField(report, std::string(unpack::kSheetsUnknown));
        report += '\n';
    }
    for (const auto& [where, offset] : tally.damageBeyondSheets()) {
        report += ",,,,,,,,";
        AppendCsvField(report, where + " from byte " + std::to_string(offset));
        report += '\n';
    }
    return report;
}

std::string PlainFileName(std::string_view name, std::size_t longest)
{
    std::string plain;
    plain.reserve(name.size() + 1);
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Slashes and control bytes become '_', so a name cannot reach outside its folder.
        plain += (c == '/' || byte < 0x20 || byte == 0x7F) ? '_' : c;
    }
    if (plain.size() > longest) {
        std::size_t cut = longest;
        // The cut steps back off UTF-8 continuation bytes: with longest 2, "aéb" becomes "a"
        // rather than splitting é.
        while (cut > 0 && (static_cast<unsigned char>(plain[cut]) & 0xC0) == 0x80)
            --cut; // not inside a character
        plain.resize(cut);
    }
    // Empty, "." and ".." would name no file or a folder, so they get a leading '_'.
    if (plain.empty() || plain == "." || plain == "..")
        plain.insert(0, 1, '_');
    return plain;
}

SheetCsvWriter::SheetCsvWriter(std::string folder) : m_folder(std::move(folder)) {}

SheetCsvWriter::~SheetCsvWriter() = default;

void SheetCsvWriter::beginFile(std::string_view file)
{
    m_sheetNames.clear();
    m_sheetPath.clear();
    m_held.clear();
    MakeFolder(m_folder);
    // m_fileNames lasts across files, so two inputs both named book.xlsx get "book.xlsx" and
    // "book.xlsx (2)".
    m_fileFolder = m_folder + "/" + Unique(m_fileNames, PlainFileName(InputBaseName(file)));
    MakeFolder(m_fileFolder);
    // The report's name is the file's own: a sheet of the same name is numbered.
    m_sheetNames.insert(std::string(kSheetReportName));
}

void SheetCsvWriter::endFile(const unpack::LossTally& tally)
{
    // Flushes the last sheet's held cells before the report is written.
    writeSheet();
    OutputSink sink(m_fileFolder + "/" + std::string(kSheetReportName) + ".csv");
    sink.append(SheetReport(tally));
    sink.finish();
}

void SheetCsvWriter::sheet(std::uint32_t, std::string_view name)
{
    // The previous sheet's cells are written under its own path before the path changes.
    writeSheet();
    m_sheetPath = m_fileFolder + "/" + Unique(m_sheetNames, PlainFileName(name)) + ".csv";
}

void SheetCsvWriter::cell(const unpack::Cell& cell)
{
    // A lost cell keeps its place in the grid with an empty field.
    m_held.push_back(
        {cell.row, cell.column, cell.type == unpack::CellType::Lost ? std::string() : cell.value});
    ++m_cells;
}

void SheetCsvWriter::writeSheet()
{
    if (m_sheetPath.empty())
        return;
    // A stable sort keeps the arrival order among cells at one place, so the skip below keeps the
    // first value given.
    std::stable_sort(m_held.begin(), m_held.end(), [](const Placed& a, const Placed& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    OutputSink sink(m_sheetPath);
    std::string line;
    std::uint32_t row = 0;    // the line being written
    std::uint32_t column = 0; // the column of the line's last field, or 0 before the first
    for (std::size_t i = 0; i < m_held.size(); ++i) {
        const Placed& placed = m_held[i];
        if (i > 0 && placed.row == m_held[i - 1].row && placed.column == m_held[i - 1].column)
            continue; // a place given twice keeps its first value
        // Each row skipped ends a line: cells (0,0,"a"), (0,2,"b"), (2,1,"c") give "a,,b", an
        // empty line, then ",c".
        for (; row < placed.row; ++row) {
            line += '\n';
            sink.append(line);
            line.clear();
            column = 0;
        }
        // A field follows the one before it after one comma per column between them; the
        // line's first field after one comma per column before it.
        line.append(placed.column - column, ',');
        AppendCsvField(line, placed.value);
        column = placed.column;
    }
    // A sheet with no cells still gets its file, with nothing in it.
    if (!m_held.empty()) {
        line += '\n';
        sink.append(line);
    }
    sink.finish();
    m_held.clear();
    // With the path cleared, a later call returns early, so endFile after a sheet's flush writes
    // nothing twice.
    m_sheetPath.clear();
}

} // namespace cindervale::tools
