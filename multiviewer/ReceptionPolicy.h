#pragma once

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <functional>

class NdiReceiver;
class Tile;
class WallLayout;

// Which tiles' receivers run, and at which quality. A tile with a source
// receives while it is on the wall and the wall is shown (viewer mode), or
// while it publishes its own output; a tile past the grid's count keeps its
// source but does not receive. While the wall is hidden (router mode), a tile
// on the grid that watches for alarms keeps receiving, so that its alarms go
// on being watched and the log records only what it saw. A tile that publishes, or every tile while the
// full-quality switch is on, receives at the highest bandwidth, the others the
// proxy. A refused source (one of this application's own outputs) is never
// received. A running receiver is left at the quality it started with until
// something restarts it.
class ReceptionPolicy : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Créé par App")

    /// Every tile at the highest bandwidth instead of the proxy (stored).
    Q_PROPERTY(bool fullQuality READ fullQuality WRITE setFullQuality NOTIFY fullQualityChanged)

public:
    using SourceFilter = std::function<bool(const QString &sourceName)>;

    /// Reads the stored switch; `refuses` names the sources no tile may receive.
    /// Nothing starts before apply(). A change of the layout's counts applies the rule.
    ReceptionPolicy(const WallLayout *layout, QList<Tile *> tiles, SourceFilter refuses, QObject *parent = nullptr);

    bool fullQuality() const { return m_fullQuality; }
    /// Stored; every running receiver restarts at the quality it now calls for.
    void setFullQuality(bool value);

    bool wallShown() const { return m_wallShown; }
    /// Shown (viewer mode) by default. Hidden, only the tiles that publish or
    /// watch for alarms receive: the others are stopped at once.
    void setWallShown(bool shown);

    bool wantsFullQuality(const Tile *tile) const;

    /// Starts what should receive and does not, stops what should not and
    /// does. Returns at once: the receive loops wind down on their threads.
    void apply();
    /// Stops every running receiver, then applies the rule.
    void restartAll();
    /// For a tile given a new source (one the caller did not refuse): its
    /// receiver starts afresh at once, shown or not, or stops when the source
    /// is empty.
    void restart(Tile *tile);
    /// For a tile whose output was switched: a running receiver restarts at the
    /// quality the output now calls for.
    void requalify(Tile *tile);
    /// Stops every tile's receiver and waits for each.
    void stopAll();

signals:
    void fullQualityChanged();

private:
    bool wanted(const Tile *tile) const;
    QList<NdiReceiver *> runningReceivers() const;

    const WallLayout *m_layout;
    QList<Tile *> m_tiles;
    SourceFilter m_refuses;
    bool m_fullQuality = false;
    bool m_wallShown = true;
};
