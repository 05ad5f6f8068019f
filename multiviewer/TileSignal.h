#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

// The words a tile without a picture shows: the wall and the mosaic say the
// same thing for the same state, whatever the clock or the layout.
class TileSignal : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    /// A source is assigned and its receiver is not connected.
    Q_PROPERTY(QString lost READ lostWords CONSTANT)
    /// The receiver is connected and no picture has reached the mosaic yet.
    Q_PROPERTY(QString noPicture READ noPictureWords CONSTANT)

public:
    using QObject::QObject;

    static QString lostWords() { return QStringLiteral("SIGNAL PERDU"); }
    static QString noPictureWords() { return QStringLiteral("PAS DE SIGNAL"); }
};
