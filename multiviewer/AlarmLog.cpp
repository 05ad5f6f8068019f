#include "AlarmLog.h"

#include "Tile.h"

#include "settings/SettingsTable.h"

#include <algorithm>

static_assert(settingstable::alarms::frozenSeconds.fallback == TileAlarms::DefaultFrozenMs / 1000);
static_assert(settingstable::alarms::silenceSeconds.fallback == TileAlarms::DefaultSilentMs / 1000);

AlarmLog::AlarmLog(const QList<Tile *> &tiles, QObject *parent)
    : QAbstractListModel(parent)
    , m_tiles(tiles)
{
    m_frozenSeconds = settingstable::alarms::frozenSeconds.read();
    m_silenceSeconds = settingstable::alarms::silenceSeconds.read();
    for (int i = 0; i < m_tiles.size(); ++i) {
        TileAlarms *alarms = m_tiles.at(i)->alarms();
        connect(alarms, &TileAlarms::raised, this, [this, i](TileAlarms::Kind kind) { raise(i, kind); });
        connect(alarms, &TileAlarms::cleared, this, [this, i](TileAlarms::Kind kind) { clear(i, kind); });
        // Alarms raised before the log existed.
        for (int k = 0; k < TileAlarms::KindCount; ++k) {
            if (alarms->isRaised(TileAlarms::Kind(k)))
                raise(i, TileAlarms::Kind(k));
        }
    }
    applyDelays();
}

int AlarmLog::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_events.size()); }

QVariant AlarmLog::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_events.size()))
        return {};
    const Event &e = m_events[index.row()];
    switch (role) {
        case TimeRole: return e.since.toString(QStringLiteral("HH:mm:ss"));
        case EndRole: return e.until.isNull() ? QString() : e.until.toString(QStringLiteral("HH:mm:ss"));
        case TileRole: return e.tile + 1;
        case NameRole: return e.name;
        case KindRole: return TileAlarms::id(e.kind);
        case TextRole: return TileAlarms::label(e.kind);
        case ActiveRole: return e.until.isNull();
        case ColourRole: return TileAlarms::colour(e.kind);
    }
    return {};
}

QHash<int, QByteArray> AlarmLog::roleNames() const
{
    return {{TimeRole, "time"}, {EndRole, "end"},   {TileRole, "tile"},     {NameRole, "name"},
            {KindRole, "kind"}, {TextRole, "text"}, {ActiveRole, "active"}, {ColourRole, "colour"}};
}

void AlarmLog::raise(int tile, TileAlarms::Kind kind)
{
    const Tile *slot = m_tiles.at(tile);
    if (int(m_events.size()) >= MaxEvents) {
        // The oldest goes; among equals, one already cleared.
        const auto ended =
            std::find_if(m_events.rbegin(), m_events.rend(), [](const Event &e) { return !e.until.isNull(); });
        const int row = ended != m_events.rend() ? int(m_events.rend() - ended) - 1 : int(m_events.size()) - 1;
        beginRemoveRows({}, row, row);
        if (m_events[row].until.isNull())
            setActiveCount(m_activeCount - 1);
        m_events.erase(m_events.begin() + row);
        endRemoveRows();
    }
    beginInsertRows({}, 0, 0);
    m_events.push_front({tile, slot->label(), kind, slot->alarms()->raisedAt(kind), {}});
    endInsertRows();
    setActiveCount(m_activeCount + 1);
}

void AlarmLog::clear(int tile, TileAlarms::Kind kind)
{
    for (size_t row = 0; row < m_events.size(); ++row) {
        Event &e = m_events[row];
        if (e.tile != tile || e.kind != kind || !e.until.isNull())
            continue;
        e.until = QDateTime::currentDateTime();
        const QModelIndex at = index(int(row));
        emit dataChanged(at, at, {EndRole, ActiveRole});
        setActiveCount(m_activeCount - 1);
        return;
    }
}

void AlarmLog::clearEnded()
{
    for (int row = int(m_events.size()) - 1; row >= 0; --row) {
        if (m_events[row].until.isNull())
            continue;
        beginRemoveRows({}, row, row);
        m_events.erase(m_events.begin() + row);
        endRemoveRows();
    }
}

void AlarmLog::setFrozenSeconds(int seconds)
{
    seconds = settingstable::alarms::frozenSeconds.clamp(seconds);
    if (seconds == m_frozenSeconds)
        return;
    m_frozenSeconds = seconds;
    settingstable::alarms::frozenSeconds.write(seconds);
    emit delaysChanged();
    applyDelays();
}

void AlarmLog::setSilenceSeconds(int seconds)
{
    seconds = settingstable::alarms::silenceSeconds.clamp(seconds);
    if (seconds == m_silenceSeconds)
        return;
    m_silenceSeconds = seconds;
    settingstable::alarms::silenceSeconds.write(seconds);
    emit delaysChanged();
    applyDelays();
}

void AlarmLog::applyDelays()
{
    for (Tile *tile : std::as_const(m_tiles))
        tile->alarms()->setDelays(m_frozenSeconds * 1000, m_silenceSeconds * 1000);
}

void AlarmLog::setActiveCount(int count)
{
    if (count == m_activeCount)
        return;
    m_activeCount = count;
    emit activeCountChanged();
}
