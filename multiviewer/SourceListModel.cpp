#include "SourceListModel.h"

#include <QSet>

#include <algorithm>
#include <utility>

namespace {

// More runs than this and one reset is cheaper for the views.
constexpr int kMaxRuns = 64;

} // namespace

SourceListModel::SourceListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void SourceListModel::setSources(const QStringList &sources)
{
    if (sources == m_sources)
        return;
    m_sources = sources;
    emit sourcesChanged();
    show(filtered());
}

void SourceListModel::setUnreachable(const QStringList &names)
{
    if (names == m_unreachable)
        return;
    const QSet<QString> now(names.cbegin(), names.cend());
    const QSet<QString> before = std::exchange(m_unreachableSet, now);
    m_unreachable = names;
    emit unreachableChanged();
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        if (before.contains(m_rows.at(row)) != now.contains(m_rows.at(row))) {
            const QModelIndex at = index(int(row));
            emit dataChanged(at, at, {UnreachableRole});
        }
    }
}

void SourceListModel::setFilter(const QString &filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    m_words = filter.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    emit filterChanged();
    show(filtered());
}

QString SourceListModel::at(int row) const { return row >= 0 && row < m_rows.size() ? m_rows.at(row) : QString(); }

int SourceListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant SourceListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    if (role == UnreachableRole)
        return m_unreachableSet.contains(m_rows.at(index.row()));
    if (role != NameRole && role != Qt::DisplayRole)
        return {};
    return m_rows.at(index.row());
}

QHash<int, QByteArray> SourceListModel::roleNames() const
{
    return {{NameRole, "name"}, {UnreachableRole, "unreachable"}};
}

QStringList SourceListModel::filtered() const
{
    if (m_words.isEmpty())
        return m_sources;
    QStringList rows;
    for (const QString &name : m_sources) {
        const bool all = std::all_of(m_words.cbegin(), m_words.cend(),
                                     [&name](const QString &w) { return name.contains(w, Qt::CaseInsensitive); });
        if (all)
            rows.append(name);
    }
    return rows;
}

void SourceListModel::show(const QStringList &rows)
{
    if (rows == m_rows)
        return;
    const QSet<QString> kept(rows.cbegin(), rows.cend());
    const QSet<QString> had(m_rows.cbegin(), m_rows.cend());
    // The runs of rows that go, and of rows that come.
    int runs = 0;
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (!kept.contains(m_rows.at(i)) && (i == 0 || kept.contains(m_rows.at(i - 1))))
            ++runs;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!had.contains(rows.at(i)) && (i == 0 || had.contains(rows.at(i - 1))))
            ++runs;
    }
    if (runs <= kMaxRuns && m_rows.size() == had.size() && rows.size() == kept.size()) {
        // Last run first, so that the rows before keep their places.
        for (qsizetype i = m_rows.size(); i-- > 0;) {
            if (kept.contains(m_rows.at(i)))
                continue;
            qsizetype first = i;
            while (first > 0 && !kept.contains(m_rows.at(first - 1)))
                --first;
            beginRemoveRows({}, int(first), int(i));
            m_rows.remove(first, i - first + 1);
            endRemoveRows();
            i = first;
        }
        // What is left keeps its order among the new rows when both lists do.
        qsizetype at = 0;
        for (qsizetype j = 0; j < rows.size();) {
            if (had.contains(rows.at(j))) {
                if (at >= m_rows.size() || m_rows.at(at) != rows.at(j))
                    break;
                ++at;
                ++j;
                continue;
            }
            qsizetype end = j;
            while (end < rows.size() && !had.contains(rows.at(end)))
                ++end;
            beginInsertRows({}, int(at), int(at + end - j - 1));
            for (qsizetype k = j; k < end; ++k)
                m_rows.insert(at + (k - j), rows.at(k));
            endInsertRows();
            at += end - j;
            j = end;
        }
    }
    if (m_rows != rows) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    QString longest;
    for (const QString &name : std::as_const(m_rows)) {
        if (name.size() > longest.size())
            longest = name;
    }
    m_longest = longest;
    emit rowsChanged();
}
