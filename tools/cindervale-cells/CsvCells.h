#pragma once

#include "OutputSink.h"
#include "cells/Cell.h"
#include "cells/SheetLosses.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale::tools {

// Appends field to out as RFC 4180 wants it: quoted, its quotes doubled, when it holds a comma,
// a quote, a CR or an LF; as it is otherwise.
void AppendCsvField(std::string& out, std::string_view field);

// The long CSV: the header line "file,sheet,cell,type,value,formula", then one line per cell as
// the readers give them, each line ended by LF. Nothing is held: every line goes to the sink as
// it comes.
class LongCsvWriter final : public unpack::CellSink
{
public:
    explicit LongCsvWriter(OutputSink& sink);

    // The cells that follow are the given file's, named as given.
    void beginFile(std::string_view file);

    void sheet(std::uint32_t index, std::string_view name) override;
    void cell(const unpack::Cell& cell) override;

    std::uint64_t cells() const noexcept { return m_cells; }

private:
    OutputSink& m_sink;
    std::string m_file;  // the file field, written once
    std::string m_sheet; // the sheet field, written once
    std::string m_line;
    std::uint64_t m_cells = 0;
};

// One grid CSV per sheet: FOLDER/<file name>/<sheet name>.csv, each row of the sheet a line, each
// column a field, empty cells empty (a line ends after its last cell). A sheet's cells are held
// until the sheet ends, so that they can be put in their places whatever order they came in.
// File and sheet names come from the user and from the workbook: they are made into plain names
// of one folder level (no '/', no "..", no control characters) and numbered where two would be
// the same, so that no workbook can make the run write anywhere but inside FOLDER. Each CSV
// replaces an earlier one only when complete (OutputSink).
class SheetCsvWriter final : public unpack::CellSink
{
public:
    explicit SheetCsvWriter(std::string folder);
    ~SheetCsvWriter() override;

    // The cells that follow are the given file's. Makes its folder; throws OutputSink::OutputError
    // when the folder cannot be made.
    void beginFile(std::string_view file);
    // Writes the last sheet of the file, then its report (kSheetReportName.csv, SheetReport) from
    // the account of what it lost. Throws OutputSink::OutputError when a file cannot be written.
    void endFile(const unpack::LossTally& tally);

    void sheet(std::uint32_t index, std::string_view name) override;
    void cell(const unpack::Cell& cell) override;

    std::uint64_t cells() const noexcept { return m_cells; }

private:
    struct Placed
    {
        std::uint32_t row;
        std::uint32_t column;
        std::string value;
    };
    void writeSheet();

    std::string m_folder;
    std::set<std::string> m_fileNames; // the file folders made so far
    std::string m_fileFolder;          // the current file's
    std::set<std::string> m_sheetNames;
    std::string m_sheetPath; // empty while no sheet is open
    std::vector<Placed> m_held;
    std::uint64_t m_cells = 0;
};

// The longest name PlainFileName gives by default, in bytes: 255 less room for " (NNNN)" and ".csv".
constexpr std::size_t kLongestPlainName = 240;

// A name from outside (a file's base name, a sheet name) as one plain file name: '/' and control
// characters become '_', an empty name, "." and ".." are prefixed with '_', and a name longer than
// longest bytes is cut (at a character boundary) so that the name with room for a suffix fits a
// file system's limit.
std::string PlainFileName(std::string_view name, std::size_t longest = kLongestPlainName);

// The last part of an input's path as given ("standard input" for -): the name its outputs take.
std::string_view InputBaseName(std::string_view file);

// name, or name with " (2)", " (3)"... when used holds it already; the result joins used.
std::string Unique(std::set<std::string>& used, const std::string& name);

// The name of the report written beside a file's sheets, with ".csv".
constexpr std::string_view kSheetReportName = "Recovery report";

// What a file lost, as a CSV: the header line "sheet,declared extent,cells recovered,cells lost,
// places not read,not read,not read ranges,lost cells,damage", then a line per sheet (the extent
// the file declares, the cells given, the cells whose values are lost, how many places were not
// read where that is known, in the sheet's rows and as ranges, the lost cells' ranges, and where
// the damage was met), then a line for each damage outside the sheets, its damage field alone.
std::string SheetReport(const unpack::LossTally& tally);

// Makes the folder, and its parents, unless they are there; throws OutputSink::OutputError when it cannot be
// made.
void MakeFolder(const std::string& path);

} // namespace cindervale::tools
