#pragma once

#include "TileAlarms.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QQmlEngine>

#include <deque>

class Tile;

// The alarms of every tile as a list of events, newest first: one event per
// condition and tile from when it is raised, given its end when it clears.
// Also holds the delays the tiles wait before a freeze or a silence counts.
class AlarmLog : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Créé par App")

    /// Events not yet cleared.
    Q_PROPERTY(int activeCount READ activeCount NOTIFY activeCountChanged)
    /// Seconds a picture must stay identical to count as frozen, 1-60.
    Q_PROPERTY(int frozenSeconds READ frozenSeconds WRITE setFrozenSeconds NOTIFY delaysChanged)
    /// Seconds every channel must stay below -60 dBFS to count as silence, 1-300.
    Q_PROPERTY(int silenceSeconds READ silenceSeconds WRITE setSilenceSeconds NOTIFY delaysChanged)

public:
    static constexpr int MaxEvents = 500;

    enum Role {
        TimeRole = Qt::UserRole + 1, ///< "HH:mm:ss" when raised
        EndRole,                     ///< "HH:mm:ss" when cleared, "" while raised
        TileRole,                    ///< tile number from 1
        NameRole,                    ///< the tile's name when raised
        KindRole,                    ///< TileAlarms::id(): "lost", "frozen", "black", "silence", …
        TextRole,                    ///< the short text of the condition
        ActiveRole,                  ///< not yet cleared
        ColourRole,                  ///< the condition's colour, as the tile shows it
    };

    struct Event
    {
        int tile; // from 0
        QString name;
        TileAlarms::Kind kind;
        QDateTime since;
        QDateTime until; // null while raised
    };

    /// Follows the alarms of `tiles`, which outlive it.
    explicit AlarmLog(const QList<Tile *> &tiles, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::deque<Event> &events() const { return m_events; }
    const QList<Tile *> &tiles() const { return m_tiles; }
    int activeCount() const { return m_activeCount; }
    int frozenSeconds() const { return m_frozenSeconds; }
    void setFrozenSeconds(int seconds);
    int silenceSeconds() const { return m_silenceSeconds; }
    void setSilenceSeconds(int seconds);

    /// Forgets the events that have cleared.
    Q_INVOKABLE void clearEnded();

signals:
    void activeCountChanged();
    void delaysChanged();

private:
    void raise(int tile, TileAlarms::Kind kind);
    void clear(int tile, TileAlarms::Kind kind);
    void applyDelays();
    void setActiveCount(int count);

    QList<Tile *> m_tiles;
    std::deque<Event> m_events;
    int m_activeCount = 0;
    int m_frozenSeconds = TileAlarms::DefaultFrozenMs / 1000;
    int m_silenceSeconds = TileAlarms::DefaultSilentMs / 1000;
};
