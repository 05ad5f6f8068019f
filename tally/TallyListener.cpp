#include "TallyListener.h"

#include "settings/SettingsTable.h"

#include <algorithm>

namespace {

namespace row = settingstable::tally;
static_assert(row::transportPort.fallback == TallyListener::DefaultTsl5Port);

bool validPort(int port) { return port >= 1 && port <= 65535; }

} // namespace

TallyListener::TallyListener(QObject *parent)
    : QObject(parent)
    , m_udp31(31, [this](const QList<TslMessage> &m) { emit received(m); })
    , m_udp5(50, [this](const QList<TslMessage> &m) { emit received(m); })
    , m_tcp5([this](const QList<TslMessage> &m) { emit received(m); })
{
    load(m_tsl31, DefaultTsl31Port);
    load(m_tsl5Udp, DefaultTsl5Port);
    load(m_tsl5Tcp, DefaultTsl5Port);
    m_screen = row::screen.read();
    m_anyScreen = row::anyScreen.read();
    connect(&m_tcp5, &TslTcpReceiver::connectionsChanged, this, &TallyListener::updateTcpStatus);
    restartAll();
}

void TallyListener::load(Transport &t, int defaultPort)
{
    const QString part = QLatin1String(t.key);
    t.enabled = row::transportOn.read(part);
    t.port = row::transportPort.readOr(defaultPort, part);
}

void TallyListener::setEnabled(Transport &t, bool on)
{
    if (on == t.enabled)
        return;
    t.enabled = on;
    row::transportOn.write(on, QLatin1String(t.key));
    restart(t);
}

void TallyListener::setPort(Transport &t, int port)
{
    if (port == t.port)
        return;
    t.port = port;
    row::transportPort.write(port, QLatin1String(t.key));
    restart(t);
}

void TallyListener::setTsl31Enabled(bool on) { setEnabled(m_tsl31, on); }
void TallyListener::setTsl31Port(int port) { setPort(m_tsl31, port); }
void TallyListener::setTsl5UdpEnabled(bool on) { setEnabled(m_tsl5Udp, on); }
void TallyListener::setTsl5UdpPort(int port) { setPort(m_tsl5Udp, port); }
void TallyListener::setTsl5TcpEnabled(bool on) { setEnabled(m_tsl5Tcp, on); }
void TallyListener::setTsl5TcpPort(int port) { setPort(m_tsl5Tcp, port); }

void TallyListener::setScreen(int screen)
{
    screen = std::clamp(screen, 0, 65534);
    if (screen == m_screen)
        return;
    m_screen = screen;
    row::screen.write(screen);
    emit changed();
}

void TallyListener::setAnyScreen(bool on)
{
    if (on == m_anyScreen)
        return;
    m_anyScreen = on;
    row::anyScreen.write(on);
    emit changed();
}

void TallyListener::restartAll()
{
    restart(m_tsl31);
    restart(m_tsl5Udp);
    restart(m_tsl5Tcp);
}

void TallyListener::restart(Transport &t)
{
    const quint16 port = m_systemPorts ? 0 : quint16(t.port);
    QString error;
    bool listening = false;
    if (&t == &m_tsl31) {
        m_udp31.close();
        listening = t.enabled && validPort(t.port) && m_udp31.listen(port, &error);
    } else if (&t == &m_tsl5Udp) {
        m_udp5.close();
        listening = t.enabled && validPort(t.port) && m_udp5.listen(port, &error);
    } else {
        m_tcp5.close();
        listening = t.enabled && validPort(t.port) && m_tcp5.listen(port, &error);
    }
    if (!t.enabled)
        t.status = QStringLiteral("Arrêté");
    else if (!validPort(t.port))
        t.status = QStringLiteral("Port invalide");
    else if (!listening)
        t.status = QStringLiteral("Erreur : ") + error;
    else
        t.status = listenStatus(t);
    emit changed();
}

QString TallyListener::listenStatus(Transport &t)
{
    if (&t == &m_tsl31)
        return QStringLiteral("À l'écoute · UDP %1").arg(m_udp31.port());
    if (&t == &m_tsl5Udp)
        return QStringLiteral("À l'écoute · UDP %1").arg(m_udp5.port());
    const int n = m_tcp5.connectionCount();
    QString text = QStringLiteral("À l'écoute · TCP %1").arg(m_tcp5.port());
    if (n > 0)
        text += n == 1 ? QStringLiteral(" · 1 connexion") : QStringLiteral(" · %1 connexions").arg(n);
    return text;
}

void TallyListener::updateTcpStatus()
{
    if (!m_tsl5Tcp.enabled || m_tcp5.port() == 0)
        return;
    const QString status = listenStatus(m_tsl5Tcp);
    if (status == m_tsl5Tcp.status)
        return;
    m_tsl5Tcp.status = status;
    emit changed();
}
