#pragma once

#include "router/SceneListModel.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// The router's saved scenes: each a name and the routes of the outputs when it
// was saved. Kept in the settings under "router/scenes" (compact JSON) and shown
// through a list model whose "active" flags follow the current routes.
class SceneBank
{
public:
    /// One output's route, as a scene stores it.
    struct Route
    {
        int output = 0;
        QString source;
        bool enabled = false;
    };

    /// Reads the stored scenes.
    SceneBank();

    SceneListModel *model() { return &m_model; }
    int count() const { return m_model.count(); }
    /// Every scene as stored: "name" and "outputs" (see stored()).
    const QList<QVariantMap> &scenes() const { return m_model.scenes(); }
    /// Puts `scenes`, in their stored form, in place of every scene, in one write.
    void replaceAll(const QList<QVariantMap> &scenes);

    /// The stored form of routes: one map per output, "index", "source", "enabled".
    static QVariantList stored(const QList<Route> &routes);

    /// Empty or blank names become "Scène N".
    void save(const QString &name, const QList<Route> &current);
    /// Each returns false, changing nothing, for an index out of range (or a blank name).
    bool update(int index, const QList<Route> &current);
    bool rename(int index, const QString &name);
    bool remove(int index);

    /// A scene's stored routes to outputs below `outputs`; none for an index out of range.
    QList<Route> routes(int index, int outputs) const;
    /// One map per scene: "name", "active".
    QVariantList list(const QList<Route> &current) const;
    /// `current`: the route of each active output, in output order.
    void refreshActivity(const QList<Route> &current);

private:
    bool active(const QVariantMap &scene, const QList<Route> &current) const;
    void persist() const;

    SceneListModel m_model;
};
