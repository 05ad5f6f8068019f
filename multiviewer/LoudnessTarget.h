#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>

class Tile;

// The loudness the programme is held to ("Réglages › Audio"): a target in
// LUFS and a tolerance in LU either side, which colour the loudness the tiles
// and the mosaic show and drive the tiles' loudness alarms; and whether the
// meters read in LU against the target rather than in dBFS.
class LoudnessTarget : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Créé par App")

    /// LUFS, -36 to -10 (-23 for EBU R128, -24 for ATSC A/85).
    Q_PROPERTY(double target READ target WRITE setTarget NOTIFY changed)
    /// LU either side of the target, 0.5 to 5.
    Q_PROPERTY(double tolerance READ tolerance WRITE setTolerance NOTIFY changed)
    /// The meters' scale in LU, 0 at the target.
    Q_PROPERTY(bool luScale READ luScale WRITE setLuScale NOTIFY changed)

public:
    static constexpr double DefaultTarget = -23.0;
    static constexpr double DefaultTolerance = 1.0;

    /// Gives its target to the alarms of `tiles`, which outlive it.
    explicit LoudnessTarget(const QList<Tile *> &tiles, QObject *parent = nullptr);

    double target() const { return m_target; }
    void setTarget(double lufs);
    double tolerance() const { return m_tolerance; }
    void setTolerance(double lu);
    bool luScale() const { return m_luScale; }
    void setLuScale(bool on);

    /// "−23,4 LUFS": one decimal, a decimal comma and a true minus sign; "— LUFS" for none.
    Q_INVOKABLE static QString text(double lufs);
    /// "+1,5 LU" against the target; "— LU" for none.
    Q_INVOKABLE QString luText(double lufs) const;
    /// Within the tolerance, above or below it; grey for none.
    Q_INVOKABLE QColor colour(double lufs) const;
    static QColor colour(double lufs, double target, double tolerance);

signals:
    void changed();

private:
    void apply();

    QList<Tile *> m_tiles;
    double m_target = DefaultTarget;
    double m_tolerance = DefaultTolerance;
    bool m_luScale = false;
};
