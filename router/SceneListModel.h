#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>
#include <QVariantMap>

// The router's scenes, in the order they were saved. Each keeps its stored map
// ("name", "outputs") as read from or written to the settings.
class SceneListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Créé par la grille NDI")

    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        NameRole = Qt::UserRole + 1, ///< the scene's name
        ActiveRole,                  ///< whether the current routes are the scene's
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_scenes.size()); }
    const QList<QVariantMap> &scenes() const { return m_scenes; }
    bool active(int row) const { return m_active.value(row); }

    void setScenes(const QList<QVariantMap> &scenes);
    void append(const QVariantMap &scene);
    void replace(int row, const QVariantMap &scene);
    void remove(int row);
    /// One flag per row; only the rows whose flag changed are reported.
    void setActive(const QList<bool> &active);

signals:
    void countChanged();

private:
    QList<QVariantMap> m_scenes;
    QList<bool> m_active;
};
