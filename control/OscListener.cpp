#include "OscListener.h"

#include <QElapsedTimer>
#include <QNetworkProxy>

namespace {

// Longest stretch of remote commands run in one go before the event loop turns.
constexpr int SliceMs = 8;

} // namespace

OscListener::OscListener(Runner runner, QObject *parent)
    : QObject(parent)
    , m_runner(std::move(runner))
{
    // While a burst is being worked through, the next slice runs from the
    // resume timer, after whatever else the event loop has to do.
    m_resume.setSingleShot(true);
    m_resume.setInterval(0);
    connect(&m_resume, &QTimer::timeout, this, &OscListener::read);
    // The listener binds here, never through a proxy the system may name.
    m_udp.setProxy(QNetworkProxy::NoProxy);
    connect(&m_udp, &QUdpSocket::readyRead, this, [this] {
        if (!m_resume.isActive())
            read();
    });
}

bool OscListener::listen(quint16 port, QString *error)
{
    if (m_udp.bind(QHostAddress::AnyIPv4, port))
        return true;
    *error = m_udp.errorString();
    m_udp.close();
    return false;
}

void OscListener::close()
{
    m_udp.close();
    m_pending.clear();
    m_resume.stop();
}

void OscListener::read()
{
    QElapsedTimer slice;
    slice.start();
    while (!slice.hasExpired(SliceMs)) {
        if (!m_pending.isEmpty()) {
            m_runner(m_pending.takeFirst(), m_pendingSender);
            continue;
        }
        if (!m_udp.hasPendingDatagrams())
            return;
        QByteArray datagram(qMax<qint64>(m_udp.pendingDatagramSize(), 0), Qt::Uninitialized);
        QHostAddress host;
        quint16 port = 0;
        const qint64 size = m_udp.readDatagram(datagram.data(), datagram.size(), &host, &port);
        if (size < 0)
            return;
        datagram.truncate(size);
        m_pendingSender = host.toString() + QLatin1Char(':') + QString::number(port);
        osc::parseOscPacket(datagram, m_pending);
    }
    // Time is up: let the event loop turn, then carry on where this slice stopped.
    m_resume.start();
}
