#pragma once

#include <QFont>
#include <QObject>
#include <QQmlEngine>
#include <QString>

// The font each text is drawn in. The windows draw the tile names in the
// family chosen for them, the project title in its own or else the names'
// one, either else in the application's font, and figures in a fixed-pitch
// family. The mosaic draws with the fonts the application ships, whatever
// the windows use, so that the picture it publishes is the same on every
// machine.
class FontFamilies : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    /// The fixed-pitch family of the windows' figures (Theme.mono).
    Q_PROPERTY(QString mono READ mono CONSTANT)

public:
    using QObject::QObject;

    /// `chosen`, or the application's family when none is chosen ("").
    static QString forLabels(const QString &chosen);
    /// The title's own family, else the names' one, else the application's.
    static QString forTitle(const QString &titleChosen, const QString &labelsChosen);
    /// The shipped fixed-pitch family, the same on every machine.
    static QString fixedPitch();
    /// The mosaic's texts: the shipped proportional (or fixed-pitch) font at a pixel size.
    static QFont forMosaic(int pixelSize, bool fixedPitch = false);

    QString mono() const { return fixedPitch(); }
    Q_INVOKABLE QString labels(const QString &chosen) const { return forLabels(chosen); }
    Q_INVOKABLE QString title(const QString &titleChosen, const QString &labelsChosen) const
    {
        return forTitle(titleChosen, labelsChosen);
    }
};
