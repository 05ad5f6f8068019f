/*
 * Keeps the saved scenes in a list model and writes the whole list back to the settings as one
 * JSON array after each edit. The bank does not know the current routes: callers pass them in, and
 * routes() only hands a scene's routes back for the caller to apply. No edit here computes the
 * activity flags; that is left to refreshActivity().
 */
#include "SceneBank.h"

#include "settings/SettingsTable.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Scene entries come from the settings store: a value of the wrong type reads as the default.
int entryIndex(const QVariantMap &entry) { return entry.value(QStringLiteral("index")).toInt(); }

QString entrySource(const QVariantMap &entry)
{
    const QVariant v = entry.value(QStringLiteral("source"));
    // The type is checked first because toString() would turn a stored number 5 into the source
    // "5".
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

bool entryEnabled(const QVariantMap &entry)
{
    const QVariant v = entry.value(QStringLiteral("enabled"));
    // Only a real boolean counts; toBool() alone would also accept the text "true".
    return v.typeId() == QMetaType::Bool && v.toBool();
}

} // namespace

SceneBank::SceneBank()
{
    const QJsonDocument doc = QJsonDocument::fromJson(settingstable::router::scenes.read().toByteArray());
    // Text that is not a JSON array gives an empty list here, so the bank starts without scenes.
    const QVariantList list = doc.array().toVariantList();
    QList<QVariantMap> scenes;
    for (const QVariant &scene : list)
        scenes.append(scene.toMap());
    m_model.setScenes(scenes);
}

QVariantList SceneBank::stored(const QList<Route> &routes)
{
    QVariantList state;
    state.reserve(routes.size());
    for (const Route &route : routes) {
        state.append(QVariantMap{{QStringLiteral("index"), route.output},
                                 {QStringLiteral("source"), route.source},
                                 {QStringLiteral("enabled"), route.enabled}});
    }
    return state;
}

void SceneBank::persist() const
{
    QVariantList list;
    list.reserve(m_model.count());
    for (const QVariantMap &scene : m_model.scenes())
        list.append(scene);
    // Compact JSON; objects come out with their members in sorted key order.
    settingstable::router::scenes.write(
        QJsonDocument(QJsonArray::fromVariantList(list)).toJson(QJsonDocument::Compact));
}

bool SceneBank::active(const QVariantMap &scene, const QList<Route> &current) const
{
    // Only outputs that the scene names and that exist now are compared. With two current outputs,
    // a scene of four entries is judged by indexes 0 and 1, and a scene with no entry in range
    // counts as active.
    const QVariantList entries = scene.value(QStringLiteral("outputs")).toList();
    for (const QVariant &value : entries) {
        const QVariantMap entry = value.toMap();
        const int i = entryIndex(entry);
        if (i < 0 || i >= current.size())
            continue;
        // The stored index is used as a position, so `current` must hold output i at place i.
        if (entrySource(entry) != current.at(i).source || entryEnabled(entry) != current.at(i).enabled)
            return false;
    }
    return true;
}

void SceneBank::refreshActivity(const QList<Route> &current)
{
    QList<bool> flags;
    flags.reserve(m_model.count());
    // Flags are built in row order, since the model matches them to scenes by position.
    for (const QVariantMap &scene : m_model.scenes())
        flags.append(active(scene, current));
    m_model.setActive(flags);
}

QVariantList SceneBank::list(const QList<Route> &current) const
{
    QVariantList list;
    list.reserve(m_model.count());
    for (const QVariantMap &scene : m_model.scenes())
        list.append(QVariantMap{{QStringLiteral("name"), scene.value(QStringLiteral("name"))},
                                {QStringLiteral("active"), active(scene, current)}});
    return list;
}

void SceneBank::replaceAll(const QList<QVariantMap> &scenes)
{
    m_model.setScenes(scenes);
    persist();
}

void SceneBank::save(const QString &name, const QList<Route> &current)
{
    QString trimmed = name.trimmed();
    // The number comes from the count: with three scenes the next is "Scène 4". Names may repeat,
    // as scenes are addressed by index.
    if (trimmed.isEmpty())
        trimmed = QStringLiteral("Scène %1").arg(m_model.count() + 1);
    m_model.append(QVariantMap{{QStringLiteral("name"), trimmed}, {QStringLiteral("outputs"), stored(current)}});
    persist();
}

QList<SceneBank::Route> SceneBank::routes(int index, int outputs) const
{
    QList<Route> routes;
    if (index < 0 || index >= m_model.count())
        return routes;
    const QVariantList entries = m_model.scenes().at(index).value(QStringLiteral("outputs")).toList();
    for (const QVariant &value : entries) {
        const QVariantMap entry = value.toMap();
        const int i = entryIndex(entry);
        // Entries for outputs that do not exist are left out: with `outputs` at 2, an entry of
        // index 3 is dropped.
        if (i >= 0 && i < outputs)
            routes.append(Route{i, entrySource(entry), entryEnabled(entry)});
    }
    return routes;
}

bool SceneBank::update(int index, const QList<Route> &current)
{
    if (index < 0 || index >= m_model.count())
        return false;
    // The map is copied and only its routes are replaced, so the name and any other stored key
    // survive.
    QVariantMap scene = m_model.scenes().at(index);
    scene.insert(QStringLiteral("outputs"), stored(current));
    m_model.replace(index, scene);
    persist();
    return true;
}

bool SceneBank::rename(int index, const QString &name)
{
    const QString trimmed = name.trimmed();
    // A blank name is refused here, whereas save() makes one up.
    if (index < 0 || index >= m_model.count() || trimmed.isEmpty())
        return false;
    QVariantMap scene = m_model.scenes().at(index);
    scene.insert(QStringLiteral("name"), trimmed);
    m_model.replace(index, scene);
    persist();
    return true;
}

bool SceneBank::remove(int index)
{
    if (index < 0 || index >= m_model.count())
        return false;
    // Later scenes move up one row, so an index held from before the call may now mean another
    // scene.
    m_model.remove(index);
    persist();
    return true;
}
