#include "ReportTable.h"

namespace cindervale::results {

ReportTable::~ReportTable() = default;

qsizetype ReportTable::cellLength(qsizetype row, int column) const
{
    return cellText(row, column).size();
}

void ReportTable::appendCell(QString& out, qsizetype row, int column) const
{
    out.append(cellText(row, column));
}

bool ReportTable::anyChecked() const
{
    const qsizetype rows = rowCount();
    for (qsizetype row = 0; row < rows; ++row) {
        if (isChecked(row))
            return true;
    }
    return false;
}

} // namespace cindervale::results
