#pragma once

#include "LoudnessWatch.h"

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QTimer>

#include <array>

class Tile;

// What is wrong with a tile right now, among the alarms its settings ask for:
// a frozen picture, silence, a black picture, the signal lost, a sound too
// loud, a true peak over the limit, a sound too quiet (LoudnessWatch). Each condition
// is raised once when it starts and cleared once when it ends; the tile shows
// the text and colour. The measurements run on the receive thread
// (NdiReceiver::setWatch); this object only follows their changes.
class TileAlarms : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Créé par Tile")

    /// Bit per Kind raised now.
    Q_PROPERTY(int active READ active NOTIFY changed)
    /// The raised conditions in short, the most serious first; "" when none.
    Q_PROPERTY(QString text READ text NOTIFY changed)
    /// The colour of the most serious raised condition.
    Q_PROPERTY(QColor colour READ colour NOTIFY changed)

public:
    enum Kind {
        Lost,
        Frozen,
        Black,
        Silence,
        Loud,
        Peak,
        Quiet
    };
    Q_ENUM(Kind)
    static constexpr int KindCount = 7;
    static constexpr int DefaultFrozenMs = 2000;
    static constexpr int DefaultSilentMs = 5000;
    /// How long a source that has not yet shown a picture may take to connect.
    static constexpr int ConnectGraceMs = 3000;

    explicit TileAlarms(Tile *tile);

    int active() const { return m_active; }
    bool isRaised(Kind kind) const { return (m_active >> kind) & 1; }
    QDateTime raisedAt(Kind kind) const { return m_since[kind]; }
    QString text() const;
    QColor colour() const;

    /// How long a picture must stay still, and the sound below -60 dBFS, to raise.
    void setDelays(int frozenMs, int silentMs);
    /// The loudness the sound is held to, in LUFS, and its tolerance in LU.
    void setLoudnessTarget(double target, double tolerance);

    /// The name of a kind in the remote API ("lost", "frozen", "black", "silence",
    /// "loud", "peak", "quiet").
    static QString id(Kind kind);
    /// The short text the tile shows.
    static QString label(Kind kind);
    static QColor colour(Kind kind);

signals:
    void changed();
    void raised(TileAlarms::Kind kind);
    void cleared(TileAlarms::Kind kind);

private:
    void update();
    void hearLoudness();

    Tile *const m_tile;
    int m_frozenMs = DefaultFrozenMs;
    int m_silentMs = DefaultSilentMs;
    int m_active = 0;
    std::array<QDateTime, KindCount> m_since;
    // Whether this run of the receiver has shown a picture.
    bool m_seenPicture = false;
    bool m_graceOver = false;
    QTimer m_grace;
    LoudnessWatch m_loudness;
};
