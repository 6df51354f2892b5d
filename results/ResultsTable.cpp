/*
 * Presents the results model as a one-column report table. Each per-row accessor first passes the
 * row through checkedRow, which throws IndexOutOfBoundsFailure for any column but 0 or a row
 * outside the model's count. cellLength and appendCell read the row's parts from the model. A
 * whole row is its text alone; any other row is its file path, one space, then its word, or just
 * the word when it has no path.
 */
#include "ResultsTable.h"

#include "ResultsModel.h"

#include <QLatin1StringView>

namespace cindervale::results {

qsizetype ResultsTable::rowCount() const
{
    return m_model.rowCount();
}

int ResultsTable::checkedRow(qsizetype row, int column) const
{
    if (column != 0 || row < 0 || row >= m_model.rowCount())
        throw IndexOutOfBoundsFailure();
    return static_cast<int>(row);
}

QString ResultsTable::cellText(qsizetype row, int column) const
{
    return m_model.rowText(checkedRow(row, column));
}

bool ResultsTable::isChecked(qsizetype row) const
{
    return m_model.isChecked(checkedRow(row, 0));
}

bool ResultsTable::anyChecked() const
{
    return m_model.anyChecked();
}

qsizetype ResultsTable::cellLength(qsizetype row, int column) const
{
    const ResultsStore::Row parts = m_model.rowParts(checkedRow(row, column));
    // Characters, not bytes: words are UTF-8, not always ASCII.
    QString text;
    AppendWordText(text, parts.text);
    if (parts.whole || parts.pathIndex == ResultsStore::kNoPath)
        return text.size();
    // With path "a.xls" (5 characters) and word "cat" (3), the length is 5 + 1 + 3 = 9, matching
    // what appendCell appends.
    return m_model.pathText(parts.pathIndex).size() + 1 + text.size();
}

void ResultsTable::appendCell(QString& out, qsizetype row, int column) const
{
    const ResultsStore::Row parts = m_model.rowParts(checkedRow(row, column));
    const auto size = static_cast<qsizetype>(parts.text.size());
    if (parts.whole) {
        out.append(QString::fromUtf8(parts.text.data(), size));
        return;
    }
    if (parts.pathIndex != ResultsStore::kNoPath) {
        out.append(m_model.pathText(parts.pathIndex));
        out.append(QLatin1Char(' '));
    }
    AppendWordText(out, parts.text);
}

} // namespace cindervale::results
