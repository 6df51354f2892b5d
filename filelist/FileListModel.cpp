/*
 * Backs the file list view with a flat QStringList of paths and announces each change through Qt's
 * begin/end insert, remove and reset calls, so attached views stay in step. Rows are only appended
 * at the end, removed in ranges, swapped in place or cleared. No row has children.
 */
#include "FileListModel.h"

#include <utility>

namespace cindervale::filelist {

FileListModel::FileListModel(QObject* parent) : QAbstractListModel(parent) {}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    // checkIndex rejects indexes that are invalid or that have a parent, so m_rows.at only
    // receives a checked row.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_rows.at(index.row());
    return {};
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QString::fromUtf8(kFileListHeader);
    return QAbstractListModel::headerData(section, orientation, role);
}

bool FileListModel::removeRows(int row, int count, const QModelIndex& parent)
{
    // A range that is not wholly inside the list is refused before beginRemoveRows is called. For
    // example, with 5 rows, row 3 and count 3 give 6 > 5, so the call returns false.
    if (parent.isValid() || row < 0 || count <= 0 || row + count > m_rows.size())
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    m_rows.remove(row, count);
    endRemoveRows();
    return true;
}

void FileListModel::append(const QString& path)
{
    const int row = static_cast<int>(m_rows.size());
    beginInsertRows(QModelIndex(), row, row);
    m_rows.append(path);
    endInsertRows();
}

void FileListModel::appendMany(const QStringList& paths)
{
    // An empty batch would announce the range first..first-1, which is not a valid insertion.
    if (paths.isEmpty())
        return;
    const int first = static_cast<int>(m_rows.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(paths.size()) - 1);
    m_rows.append(paths);
    endInsertRows();
}

void FileListModel::appendMany(const std::vector<std::string>& paths)
{
    QStringList converted;
    converted.reserve(static_cast<qsizetype>(paths.size()));
    for (const std::string& path : paths)
        converted.append(QString::fromStdString(path));
    appendMany(converted);
}

QString FileListModel::rowText(int row) const
{
    return (row >= 0 && row < m_rows.size()) ? m_rows.at(row) : QString();
}

void FileListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

bool FileListModel::exchange(int a, int b)
{
    if (a < 0 || b < 0 || a >= m_rows.size() || b >= m_rows.size())
        return false;
    if (a == b)
        return true;
    // A swap keeps the row count, so a dataChanged signal on each of the two rows is enough and no
    // move is announced.
    m_rows.swapItemsAt(a, b);
    const QModelIndex first = index(a);
    const QModelIndex second = index(b);
    emit dataChanged(first, first, {Qt::DisplayRole, Qt::EditRole});
    emit dataChanged(second, second, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

} // namespace cindervale::filelist
