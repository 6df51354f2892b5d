#include "ResultsModel.h"

#include <QLatin1StringView>

#include <algorithm>
#include <utility>

namespace cindervale::results {

void AppendWordText(QString& out, std::string_view word)
{
    unsigned char any = 0;
    for (const char c : word)
        any |= static_cast<unsigned char>(c);
    const auto size = static_cast<qsizetype>(word.size());
    if (any < 0x80)
        out.append(QLatin1StringView(word.data(), size));
    else
        out.append(QString::fromUtf8(word.data(), size));
}

ResultsModel::ResultsModel(QObject* parent) : ResultsModel(ResultsStore::Limits{}, parent) {}

ResultsModel::ResultsModel(const ResultsStore::Limits& limits, QObject* parent)
    : QAbstractListModel(parent), m_store(limits)
{}

ResultsModel::~ResultsModel() = default;

ResultsModel::FileRows::FileRows(ResultsModel& model, const QString& path)
    : m_model(&model), m_path(path), m_generation(model.m_generation)
{}

ResultsModel::FileRows::FileRows(FileRows&& other) noexcept
    : m_model(std::exchange(other.m_model, nullptr)), m_path(std::move(other.m_path)),
      m_pathUtf8(std::move(other.m_pathUtf8)), m_pathIndex(other.m_pathIndex),
      m_generation(other.m_generation), m_pathStored(other.m_pathStored)
{}

ResultsModel::FileRows::~FileRows()
{
    if (m_model != nullptr)
        m_model->commitPending();
}

void ResultsModel::FileRows::storePath()
{
    // A clear since the last row took the stored path with it.
    if (!m_pathStored || m_generation != m_model->m_generation) {
        if (m_pathUtf8.empty() && !m_path.isEmpty())
            m_pathUtf8 = m_path.toStdString();
        m_pathIndex = m_model->m_store.addPath(m_pathUtf8);
        m_generation = m_model->m_generation;
        m_pathStored = true;
    }
}

void ResultsModel::FileRows::appendWords(std::string_view text)
{
    m_model->m_store.appendWords(text);
}

void ResultsModel::FileRows::appendWords(std::string_view text, std::uint64_t words,
                                         platform::MemoryBlock& storage)
{
    m_model->m_store.appendWords(text, words, storage);
}

void ResultsModel::FileRows::appendWordsWithPath(std::string_view text, std::uint64_t words,
                                                 platform::MemoryBlock& storage)
{
    storePath();
    if (m_pathIndex != ResultsStore::kNoPath) {
        m_model->m_store.appendWords(text, words, storage, m_pathIndex);
        return;
    }
    appendWordsWithPath(text);
}

void ResultsModel::FileRows::appendWordsWithPath(std::string_view text)
{
    storePath();
    if (m_pathIndex != ResultsStore::kNoPath) {
        m_model->m_store.appendWords(text, m_pathIndex);
        return;
    }
    // Every path index is taken: each row keeps its own copy of the path.
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t space = std::min(text.find(' ', start), text.size());
        m_model->m_store.appendJoined(m_pathUtf8, text.substr(start, space - start));
        start = space + 1;
    }
}

void ResultsModel::FileRows::commitFile()
{
    m_model->commitPending();
}

ResultsModel::FileRows ResultsModel::beginFile(const QString& path)
{
    return FileRows(*this, path);
}

void ResultsModel::commitPending()
{
    const int total = static_cast<int>(m_store.size());
    if (total <= m_shown)
        return;
    beginInsertRows(QModelIndex(), m_shown, total - 1);
    m_shown = total;
    endInsertRows();
}

int ResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_shown;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.column() != 0 || index.row() < 0 ||
        index.row() >= m_shown)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return rowText(index.row());
    case Qt::CheckStateRole:
        return isChecked(index.row()) ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

bool ResultsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0 || index.row() < 0 ||
        index.row() >= m_shown)
        return false;
    setChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren;
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
        return m_header;
    return QAbstractListModel::headerData(section, orientation, role);
}

bool ResultsModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || row < 0 || count <= 0 || count > m_shown - row)
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    for (int i = 0; i < count; ++i)
        m_store.remove(static_cast<std::size_t>(row));
    m_shown -= count;
    endRemoveRows();
    return true;
}

void ResultsModel::checkShown(int row) const
{
    if (row < 0 || row >= m_shown)
        throw IndexOutOfBoundsFailure();
}

const QString& ResultsModel::pathText(std::uint32_t index) const
{
    if (index != m_cachedPathIndex) {
        const std::string_view path = m_store.path(index);
        m_cachedPath = QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
        m_cachedPathIndex = index;
    }
    return m_cachedPath;
}

QString ResultsModel::rowText(int row) const
{
    checkShown(row);
    const ResultsStore::Row parts = m_store.row(static_cast<std::size_t>(row));
    const auto size = static_cast<qsizetype>(parts.text.size());
    if (parts.whole || parts.pathIndex == ResultsStore::kNoPath)
        return QString::fromUtf8(parts.text.data(), size); // words are UTF-8, not always ASCII
    const QString& path = pathText(parts.pathIndex);
    QString text;
    text.reserve(path.size() + 1 + size);
    text.append(path);
    text.append(QLatin1Char(' '));
    AppendWordText(text, parts.text);
    return text;
}

ResultsStore::Row ResultsModel::rowParts(int row) const
{
    checkShown(row);
    return m_store.row(static_cast<std::size_t>(row));
}

bool ResultsModel::isChecked(int row) const
{
    checkShown(row);
    return m_store.isChecked(static_cast<std::size_t>(row));
}

void ResultsModel::setChecked(int row, bool checked)
{
    checkShown(row);
    if (m_store.isChecked(static_cast<std::size_t>(row)) == checked)
        return;
    m_store.setChecked(static_cast<std::size_t>(row), checked);
    const QModelIndex changed = index(row, 0);
    emit dataChanged(changed, changed, {Qt::CheckStateRole});
}

void ResultsModel::clear()
{
    beginResetModel();
    m_store.clear();
    m_shown = 0;
    ++m_generation;
    m_cachedPathIndex = ResultsStore::kNoPath;
    m_cachedPath.clear();
    endResetModel();
}

void ResultsModel::setHeaderText(const QString& text)
{
    m_header = text;
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

} // namespace cindervale::results
