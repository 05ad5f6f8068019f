#include "WallScreens.h"

#include "settings/SettingsTable.h"

#include <QGuiApplication>
#include <QScreen>

WallScreens::WallScreens(QObject *parent)
    : QObject(parent)
{
    m_stored = settingstable::wall::screen.read();
    m_storedIndex = settingstable::wall::screenIndex.read();
    for (QScreen *screen : QGuiApplication::screens())
        watch(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        watch(screen);
        emit screensChanged();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &WallScreens::screensChanged);
}

void WallScreens::watch(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, &WallScreens::screensChanged);
}

QString WallScreens::identity(const QScreen *screen)
{
    return QStringList{screen->name(), screen->manufacturer(), screen->model(), screen->serialNumber()}.join(
        QLatin1Char('|'));
}

QStringList WallScreens::identities() const
{
    QStringList result;
    for (const QScreen *screen : QGuiApplication::screens())
        result.append(identity(screen));
    return result;
}

int WallScreens::resolve(const QStringList &connected, const QString &stored, int storedIndex)
{
    if (stored.isEmpty())
        return -1;
    if (storedIndex >= 0 && storedIndex < connected.size() && connected.at(storedIndex) == stored)
        return storedIndex;
    return int(connected.indexOf(stored));
}

QStringList WallScreens::names() const
{
    QStringList result;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        const QScreen *screen = screens.at(i);
        const QSize size = screen->size();
        result.append(QStringLiteral("Écran %1 · %2 · %3 × %4")
                          .arg(i + 1)
                          .arg(screen->name())
                          .arg(size.width())
                          .arg(size.height()));
    }
    return result;
}

int WallScreens::index() const { return resolve(identities(), m_stored, m_storedIndex); }

void WallScreens::setIndex(int index)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (index < 0 || index >= screens.size() || index == this->index())
        return;
    m_stored = identity(screens.at(index));
    m_storedIndex = index;
    settingstable::wall::screen.write(m_stored);
    settingstable::wall::screenIndex.write(m_storedIndex);
    emit screensChanged();
}
