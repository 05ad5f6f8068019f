#include "InputListModel.h"

#include "ndi/NdiReceiver.h"

#include <QSet>

#include <utility>

InputListModel::InputListModel(ReceiverLookup receiverFor, QObject *parent)
    : QAbstractListModel(parent)
    , m_receiverFor(std::move(receiverFor))
{}

int InputListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_names.size()); }

QVariant InputListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QString &name = m_names.at(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case NameRole: return name;
        case SourceRole: return sourcePart(name);
        case MachineRole: return machinePart(name);
        case ReceiverRole: return QVariant::fromValue(m_receiverFor(name));
        case UnreachableRole: return m_unreachable.contains(name);
    }
    return {};
}

QHash<int, QByteArray> InputListModel::roleNames() const
{
    return {{NameRole, "name"},
            {SourceRole, "source"},
            {MachineRole, "machine"},
            {ReceiverRole, "receiver"},
            {UnreachableRole, "unreachable"}};
}

bool InputListModel::setNames(const QStringList &wanted)
{
    if (wanted == m_names)
        return false;
    const int before = count();
    const QSet<QString> keep(wanted.cbegin(), wanted.cend());
    for (int i = 0; i < wanted.size(); ++i) {
        while (i < m_names.size() && !keep.contains(m_names.at(i))) {
            beginRemoveRows(QModelIndex(), i, i);
            m_names.removeAt(i);
            endRemoveRows();
        }
        if (i < m_names.size() && m_names.at(i) == wanted.at(i))
            continue;
        const qsizetype at = m_names.indexOf(wanted.at(i), i + 1);
        if (at >= 0) {
            beginMoveRows(QModelIndex(), int(at), int(at), QModelIndex(), i);
            m_names.move(at, i);
            endMoveRows();
        } else {
            beginInsertRows(QModelIndex(), i, i);
            m_names.insert(i, wanted.at(i));
            endInsertRows();
        }
    }
    if (m_names.size() > wanted.size()) {
        beginRemoveRows(QModelIndex(), int(wanted.size()), int(m_names.size()) - 1);
        m_names.resize(wanted.size());
        endRemoveRows();
    }
    if (count() != before)
        emit countChanged();
    return true;
}

void InputListModel::receiverChanged(const QString &name)
{
    const qsizetype row = m_names.indexOf(name);
    if (row < 0)
        return;
    const QModelIndex at = index(int(row));
    emit dataChanged(at, at, {ReceiverRole});
}

void InputListModel::setUnreachable(const QStringList &names)
{
    const QSet<QString> now(names.cbegin(), names.cend());
    if (now == m_unreachable)
        return;
    const QSet<QString> before = std::exchange(m_unreachable, now);
    for (qsizetype row = 0; row < m_names.size(); ++row) {
        if (before.contains(m_names.at(row)) != now.contains(m_names.at(row))) {
            const QModelIndex at = index(int(row));
            emit dataChanged(at, at, {UnreachableRole});
        }
    }
}

QString InputListModel::sourcePart(const QString &full)
{
    const qsizetype open = full.indexOf(QLatin1Char('('));
    if (open < 0 || !full.endsWith(QLatin1Char(')')))
        return full;
    return full.mid(open + 1, full.size() - open - 2);
}

QString InputListModel::machinePart(const QString &full)
{
    const qsizetype open = full.indexOf(QLatin1Char('('));
    if (open < 0 || !full.endsWith(QLatin1Char(')')))
        return QString();
    return full.left(open).trimmed();
}
