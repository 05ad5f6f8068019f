#pragma once

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

class QScreen;

// The monitors the wall can go full screen on, and the one chosen for it,
// remembered under wall/ by the monitor's identity and its place in the list.
class WallScreens : public QObject
{
    Q_OBJECT
    QML_ELEMENT

    /// One line per connected monitor, in the order of Qt.application.screens.
    Q_PROPERTY(QStringList names READ names NOTIFY screensChanged)
    /// The chosen monitor's place in that list; -1 when none is chosen or it is not connected.
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY screensChanged)

public:
    explicit WallScreens(QObject *parent = nullptr);

    QStringList names() const;
    int index() const;
    void setIndex(int index);

    /// What tells monitors apart: the name and what the monitor says of itself.
    static QString identity(const QScreen *screen);
    /// The monitor to use among `connected` (identities in order) for the stored
    /// choice: the one at the stored place if it is the same monitor, else the
    /// first with the stored identity, else none (-1).
    static int resolve(const QStringList &connected, const QString &stored, int storedIndex);

signals:
    void screensChanged();

private:
    void watch(QScreen *screen);
    QStringList identities() const;

    QString m_stored;
    int m_storedIndex = -1;
};
