#include "ReceptionPolicy.h"

#include "Tile.h"
#include "WallLayout.h"

#include "ndi/NdiReceiver.h"
#include "settings/SettingsTable.h"

#include <utility>

ReceptionPolicy::ReceptionPolicy(const WallLayout *layout, QList<Tile *> tiles, SourceFilter refuses, QObject *parent)
    : QObject(parent)
    , m_layout(layout)
    , m_tiles(std::move(tiles))
    , m_refuses(std::move(refuses))
    , m_fullQuality(settingstable::grid::fullQuality.read())
{
    // Tiles leaving or joining the wall stop or start receiving; so do tiles of a
    // hidden wall whose alarms are switched on or off.
    connect(m_layout, &WallLayout::layoutChanged, this, &ReceptionPolicy::apply);
    for (Tile *tile : m_tiles)
        connect(tile, &Tile::alarmsChanged, this, [this] {
            if (!m_wallShown)
                apply();
        });
}

void ReceptionPolicy::setFullQuality(bool value)
{
    if (value == m_fullQuality)
        return;
    m_fullQuality = value;
    settingstable::grid::fullQuality.write(value);
    emit fullQualityChanged();
    restartAll();
}

void ReceptionPolicy::setWallShown(bool shown)
{
    if (shown == m_wallShown)
        return;
    m_wallShown = shown;
    if (shown) {
        apply();
        return;
    }
    // Hiding starts nothing (the rule may not be applied yet at start-up).
    QList<NdiReceiver *> toStop;
    for (Tile *tile : m_tiles) {
        if (tile->receiver()->active() && !wanted(tile))
            toStop.append(tile->receiver());
    }
    NdiReceiver::requestStopAll(toStop);
}

bool ReceptionPolicy::wanted(const Tile *tile) const
{
    if (m_refuses(tile->sourceName()))
        return false;
    const bool onWall = tile->index() < m_layout->visibleCount();
    return (onWall && (m_wallShown || tile->watchesAlarms())) || tile->forwardEnabled();
}

bool ReceptionPolicy::wantsFullQuality(const Tile *tile) const { return m_fullQuality || tile->forwardEnabled(); }

QList<NdiReceiver *> ReceptionPolicy::runningReceivers() const
{
    QList<NdiReceiver *> running;
    for (Tile *tile : m_tiles) {
        if (tile->receiver()->active())
            running.append(tile->receiver());
    }
    return running;
}

void ReceptionPolicy::apply()
{
    // A running receiver is left as it is, whatever its quality. Stopping and
    // starting return at once (the receive loops wind down on their threads):
    // a change of the grid waits for no capture.
    QList<NdiReceiver *> toStop;
    QList<Tile *> toStart;
    for (Tile *tile : m_tiles) {
        const bool receive = wanted(tile) && !tile->sourceName().isEmpty();
        if (receive && !tile->receiver()->active())
            toStart.append(tile);
        else if (!receive && tile->receiver()->active())
            toStop.append(tile->receiver());
    }
    NdiReceiver::requestStopAll(toStop);
    for (Tile *tile : toStart)
        tile->receiver()->start(tile->sourceName(), wantsFullQuality(tile));
}

void ReceptionPolicy::restartAll()
{
    NdiReceiver::requestStopAll(runningReceivers());
    apply();
}

void ReceptionPolicy::restart(Tile *tile)
{
    if (tile->sourceName().isEmpty())
        tile->receiver()->requestStop();
    else
        tile->receiver()->start(tile->sourceName(), wantsFullQuality(tile));
}

void ReceptionPolicy::requalify(Tile *tile)
{
    // The rule leaves running receivers alone: stop it so that it restarts at
    // the quality the output now calls for.
    if (tile->receiver()->active())
        tile->receiver()->requestStop();
    apply();
}

void ReceptionPolicy::stopAll() { NdiReceiver::stopAll(runningReceivers()); }
