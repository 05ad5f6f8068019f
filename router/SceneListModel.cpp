#include "SceneListModel.h"

int SceneListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_scenes.size()); }

QVariant SceneListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    switch (role) {
        case Qt::DisplayRole:
        case NameRole: return m_scenes.at(index.row()).value(QStringLiteral("name"));
        case ActiveRole: return m_active.value(index.row());
    }
    return {};
}

QHash<int, QByteArray> SceneListModel::roleNames() const { return {{NameRole, "name"}, {ActiveRole, "active"}}; }

void SceneListModel::setScenes(const QList<QVariantMap> &scenes)
{
    beginResetModel();
    m_scenes = scenes;
    m_active = QList<bool>(scenes.size(), false);
    endResetModel();
    emit countChanged();
}

void SceneListModel::append(const QVariantMap &scene)
{
    const int row = count();
    beginInsertRows(QModelIndex(), row, row);
    m_scenes.append(scene);
    m_active.append(false);
    endInsertRows();
    emit countChanged();
}

void SceneListModel::replace(int row, const QVariantMap &scene)
{
    if (row < 0 || row >= count())
        return;
    m_scenes[row] = scene;
    emit dataChanged(index(row), index(row), {NameRole});
}

void SceneListModel::remove(int row)
{
    if (row < 0 || row >= count())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_scenes.removeAt(row);
    m_active.removeAt(row);
    endRemoveRows();
    emit countChanged();
}

void SceneListModel::setActive(const QList<bool> &active)
{
    for (int row = 0; row < count() && row < active.size(); ++row) {
        if (m_active.at(row) == active.at(row))
            continue;
        m_active[row] = active.at(row);
        emit dataChanged(index(row), index(row), {ActiveRole});
    }
}
