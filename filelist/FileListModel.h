#pragma once

#include <QAbstractListModel>
#include <QStringList>

#include <string>
#include <vector>

namespace cindervale::filelist {

// The header of the file list's one column.
inline constexpr const char* kFileListHeader = "Excel File(s)";

// The input file list: one column of full paths in the order they were appended. Never sorted;
// duplicates allowed. Rows count from 0 here (the window's positions count from 1).
class FileListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit FileListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Removes rows; the ones after them move up. removeRow(i) removes one.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    // Appends one row at the end.
    void append(const QString& path);
    // Appends rows at the end in their order, announced as one insertion.
    void appendMany(const QStringList& paths);
    void appendMany(const std::vector<std::string>& paths); // UTF-8 paths

    // The text of a row; the empty text for a row that does not exist.
    QString rowText(int row) const;
    const QStringList& rows() const { return m_rows; }

    // Removes every row at once.
    void clear();

    // The drag exchange: rows a and b swap their texts; nothing else moves. False (and nothing
    // changes) when either row does not exist.
    bool exchange(int a, int b);

private:
    QStringList m_rows;
};

} // namespace cindervale::filelist
