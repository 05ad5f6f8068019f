#include "OutputListModel.h"

#include "router/RouterOutput.h"

OutputListModel::OutputListModel(const QList<RouterOutput *> &bank, int count, QObject *parent)
    : QAbstractListModel(parent)
    , m_bank(bank)
    , m_count(count)
{}

int OutputListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_count; }

QVariant OutputListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    RouterOutput *output = m_bank.value(index.row());
    switch (role) {
        case OutputRole: return QVariant::fromValue(output);
        case IndexRole: return index.row();
    }
    return {};
}

QHash<int, QByteArray> OutputListModel::roleNames() const { return {{OutputRole, "output"}, {IndexRole, "index"}}; }

void OutputListModel::setCount(int count)
{
    if (count == m_count)
        return;
    if (count > m_count) {
        beginInsertRows(QModelIndex(), m_count, count - 1);
        m_count = count;
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), count, m_count - 1);
        m_count = count;
        endRemoveRows();
    }
    emit countChanged();
}
