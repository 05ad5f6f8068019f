#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QQmlEngine>

// The audio meters' dBFS scale, the same for every meter the application
// draws: where a level sits on a bar (0 at the foot, 1 at the top), the marks
// and the colour of each zone. Seen by the UI as the singleton `MeterScale`.
class MeterScale : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    /// The levels marked beside the bars, in dBFS.
    Q_PROPERTY(QList<qreal> marks READ marks CONSTANT)
    /// The colours of the three zones, from the foot: below -20 dBFS, to -9, above.
    Q_PROPERTY(QColor lowColour READ lowColour CONSTANT)
    Q_PROPERTY(QColor midColour READ midColour CONSTANT)
    Q_PROPERTY(QColor highColour READ highColour CONSTANT)

public:
    using QObject::QObject;

    /// Position of a level on the bar: 0 at -70 dBFS and below, 1 at 0 dBFS and
    /// above, with more room for the loud end (-40 at 0.15, -20 at 0.5, -9 at 0.775).
    static double position(double db);
    /// Colour of a bar at this level: green, yellow from -20 dBFS, red from -9 dBFS.
    static QColor colour(double db);
    static QList<qreal> marks() { return {-40.0, -20.0, -9.0, 0.0}; }
    static QColor lowColour() { return QColor(0x22, 0xcc, 0x44); }
    static QColor midColour() { return QColor(0xff, 0xd0, 0x00); }
    static QColor highColour() { return QColor(0xff, 0x30, 0x30); }

    Q_INVOKABLE qreal at(qreal db) const { return position(db); }
    Q_INVOKABLE QColor colourAt(qreal db) const { return colour(db); }
};
