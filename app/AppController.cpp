#include "AppController.h"

#include "generators/Formats.h"
#include "generators/MireGenerator.h"
#include "generators/Patterns.h"
#include "multiviewer/Slot.h"

#include <QCoreApplication>
#include <QSettings>
#include <QVariantMap>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace {

constexpr int clampGrid(int value)
{
    return std::clamp(value, 1, AppController::MaxGrid);
}

QString normalisedMode(const QString &value)
{
    return value == QLatin1String("router") ? QStringLiteral("router") : QStringLiteral("viewer");
}

} // namespace

AppController::AppController(QObject *parent)
    : QObject(parent)
{
    readSettings();
    QQmlEngine::setObjectOwnership(&m_router, QQmlEngine::CppOwnership);
    createTiles();
    writeDebugLine();
    m_control = new ControlServer(&m_router, this);
    QQmlEngine::setObjectOwnership(m_control, QQmlEngine::CppOwnership);
    addMire();
    connect(&m_finder, &NdiFinder::sourcesChanged, this, &AppController::sourcesChanged);
    connect(&m_finder, &NdiFinder::sourcesChanged, this, [this] { m_router.setDiscovered(m_finder.sources()); });
    applyVisibility();
}

AppController::~AppController()
{
    stopAllMires();
    // Tile receivers stop before the members go: the finder joins its thread last.
    NdiReceiver::stopAll(runningReceivers(true));
}

void AppController::readSettings()
{
    QSettings s;
    m_cols = clampGrid(s.value(QStringLiteral("grid/cols"), 2).toInt());
    m_rows = clampGrid(s.value(QStringLiteral("grid/rows"), 2).toInt());
    m_fullQuality = s.value(QStringLiteral("grid/fullQuality"), false).toBool();
    m_colFr = s.value(QStringLiteral("grid/colFr")).toList();
    m_rowFr = s.value(QStringLiteral("grid/rowFr")).toList();
    m_mode = normalisedMode(s.value(QStringLiteral("app/mode"), QStringLiteral("viewer")).toString());
}

void AppController::createTiles()
{
    m_tiles.reserve(TileCount);
    for (int i = 0; i < TileCount; ++i) {
        auto *tile = new Slot(i, this);
        QQmlEngine::setObjectOwnership(tile, QQmlEngine::CppOwnership);
        QQmlEngine::setObjectOwnership(tile->receiver(), QQmlEngine::CppOwnership);
        m_tiles.append(tile);
    }
}

void AppController::writeDebugLine() const
{
    if (!qEnvironmentVariableIsSet("HLR_DEBUG"))
        return;
    const QString path = QSettings().fileName();
    qInfo().noquote() << "réglages :" << QLatin1Char('"') + path + QLatin1Char('"')
                      << "fenêtre 1 =" << QLatin1Char('"') + m_tiles.at(0)->sourceName() + QLatin1Char('"');
}

QStringList AppController::sources() const
{
    return m_finder.sources();
}

void AppController::setAxisCount(int &count, QVariantList &fractionList, const char *countKey,
                                  const char *fractionsKey, int value)
{
    value = clampGrid(value);
    if (value == count)
        return;
    count = value;
    QSettings s;
    s.setValue(QLatin1String(countKey), count);
    fractionList.clear();
    s.remove(QLatin1String(fractionsKey));
    emit sizesChanged();
    if (m_focused != -1) {
        m_focused = -1;
        emit focusedChanged();
    }
    emit layoutChanged();
    applyVisibility();
}

void AppController::setCols(int value)
{
    setAxisCount(m_cols, m_colFr, "grid/cols", "grid/colFr", value);
}

void AppController::setRows(int value)
{
    setAxisCount(m_rows, m_rowFr, "grid/rows", "grid/rowFr", value);
}

void AppController::setColFr(const QVariantList &list)
{
    m_colFr = list;
    QSettings().setValue(QStringLiteral("grid/colFr"), list);
    emit sizesChanged();
}

void AppController::setRowFr(const QVariantList &list)
{
    m_rowFr = list;
    QSettings().setValue(QStringLiteral("grid/rowFr"), list);
    emit sizesChanged();
}

void AppController::resetSizes()
{
    m_colFr.clear();
    m_rowFr.clear();
    QSettings s;
    s.remove(QStringLiteral("grid/colFr"));
    s.remove(QStringLiteral("grid/rowFr"));
    emit sizesChanged();
}

QVariantList AppController::fractions(const QVariantList &list, int n)
{
    if (n <= 0)
        return {};
    bool valid = list.size() == n;
    double sum = 0.0;
    for (int i = 0; valid && i < n; ++i) {
        bool ok = false;
        const double v = list.at(i).toDouble(&ok);
        // NaN fails the comparison and so makes the list invalid.
        valid = ok && v >= 0.01;
        sum += v;
    }
    if (valid && std::abs(sum - 1.0) < 0.001)
        return list;
    QVariantList equal;
    equal.reserve(n);
    for (int i = 0; i < n; ++i)
        equal.append(1.0 / n);
    return equal;
}

void AppController::setFocused(int value)
{
    if (value == m_focused)
        return;
    m_focused = value;
    emit focusedChanged();
}

void AppController::setFullQuality(bool value)
{
    if (value == m_fullQuality)
        return;
    m_fullQuality = value;
    QSettings().setValue(QStringLiteral("grid/fullQuality"), value);
    emit fullQualityChanged();
    restartAll();
}

QVariantList AppController::presets() const
{
    static const int table[][2] = {{1, 1}, {2, 1}, {2, 2}, {3, 2}, {3, 3}, {4, 3},
                                   {4, 4}, {5, 4}, {6, 4}, {8, 4}, {8, 8}};
    QVariantList list;
    for (const auto &p : table) {
        list.append(QVariantMap{{QStringLiteral("cols"), p[0]},
                                {QStringLiteral("rows"), p[1]},
                                {QStringLiteral("label"), QStringLiteral("%1×%2").arg(p[0]).arg(p[1])}});
    }
    return list;
}

void AppController::setMode(const QString &value)
{
    const QString mode = normalisedMode(value);
    if (mode == m_mode)
        return;
    m_mode = mode;
    QSettings().setValue(QStringLiteral("app/mode"), m_mode);
    if (m_mode == QLatin1String("viewer"))
        applyVisibility();
    else
        NdiReceiver::stopAll(runningReceivers(false));
    emit modeChanged();
}

QString AppController::appVersion() const
{
    return QCoreApplication::applicationVersion();
}

bool AppController::wanted(const Slot *tile) const
{
    return (m_mode == QLatin1String("viewer") && tile->index() < visibleCount()) || tile->forwardEnabled();
}

bool AppController::wantsFullQuality(const Slot *tile) const
{
    return m_fullQuality || tile->forwardEnabled();
}

QList<NdiReceiver *> AppController::runningReceivers(bool withForward) const
{
    QList<NdiReceiver *> running;
    for (Slot *tile : m_tiles) {
        if (tile->receiver()->active() && (withForward || !tile->forwardEnabled()))
            running.append(tile->receiver());
    }
    return running;
}

void AppController::applyVisibility()
{
    // Receivers to stop are stopped together first, so that their threads wind
    // down at once; a running receiver is left as it is, whatever its quality.
    QList<NdiReceiver *> toStop;
    QList<Slot *> toStart;
    for (Slot *tile : m_tiles) {
        const bool receive = wanted(tile) && !tile->sourceName().isEmpty();
        if (receive && !tile->receiver()->active())
            toStart.append(tile);
        else if (!receive && tile->receiver()->active())
            toStop.append(tile->receiver());
    }
    NdiReceiver::stopAll(toStop);
    for (Slot *tile : toStart)
        tile->receiver()->start(tile->sourceName(), wantsFullQuality(tile));
}

void AppController::restartAll()
{
    NdiReceiver::stopAll(runningReceivers(true));
    applyVisibility();
}

Slot *AppController::slotAt(int index) const
{
    if (index < 0 || index >= m_tiles.size())
        return nullptr;
    return m_tiles.at(index);
}

void AppController::assign(int index, const QString &sourceName)
{
    Slot *tile = slotAt(index);
    if (!tile)
        return;
    tile->setSourceName(sourceName);
    if (sourceName.isEmpty())
        tile->receiver()->stop();
    else
        tile->receiver()->start(sourceName, wantsFullQuality(tile));
}

void AppController::setPreset(int cols, int rows)
{
    setCols(cols);
    setRows(rows);
}

QList<QObject *> AppController::mires() const
{
    return {m_mires.cbegin(), m_mires.cend()};
}

QStringList AppController::patternNames() const
{
    return patterns::kindNames();
}

QStringList AppController::resolutionNames() const
{
    return formats::resolutionNames();
}

QStringList AppController::rateNames() const
{
    return formats::rateNames();
}

void AppController::appendMire(MireGenerator *generator)
{
    QQmlEngine::setObjectOwnership(generator, QQmlEngine::CppOwnership);
    m_mires.append(generator);
    emit miresChanged();
}

void AppController::addMire()
{
    appendMire(new MireGenerator(QStringLiteral("Mire %1").arg(m_mires.size() + 1), this));
}

void AppController::addClock()
{
    auto *generator = new MireGenerator(QStringLiteral("Horloge"), this);
    generator->setPattern(patterns::RadioClock);
    generator->setTone(false);
    appendMire(generator);
}

void AppController::removeMire(int index)
{
    if (index < 0 || index >= m_mires.size())
        return;
    MireGenerator *generator = m_mires.takeAt(index);
    generator->stop();
    generator->deleteLater();
    emit miresChanged();
}

void AppController::startMire(int index)
{
    if (index < 0 || index >= m_mires.size())
        return;
    // The logos come from the branding settings; until those exist the patterns carry none.
    m_mires.at(index)->start(QImage(), QImage());
}

void AppController::stopAllMires()
{
    for (MireGenerator *generator : std::as_const(m_mires))
        generator->stop();
}
