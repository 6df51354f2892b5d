#pragma once

#include <QString>

namespace cindervale::results {

// A report-view list as the clipboard copy reads it: columns of cells and a check mark per row.
// Rows and columns count from 0. Reading a row or column that does not exist throws a Failure.
class ReportTable
{
public:
    virtual ~ReportTable();

    virtual int columnCount() const = 0;
    virtual qsizetype rowCount() const = 0;
    virtual QString cellText(qsizetype row, int column) const = 0;
    virtual bool isChecked(qsizetype row) const = 0;

    // Length of a cell in characters (UTF-16 code units).
    virtual qsizetype cellLength(qsizetype row, int column) const;
    // Appends a cell's text to out; lists with a cheaper way than cellText override it.
    virtual void appendCell(QString& out, qsizetype row, int column) const;
    // True when any row's check mark is set.
    virtual bool anyChecked() const;
};

} // namespace cindervale::results
