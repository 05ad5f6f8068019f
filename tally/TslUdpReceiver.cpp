#include "TslUdpReceiver.h"

#include "TslParser.h"

#include <QElapsedTimer>
#include <QNetworkProxy>

namespace {
// Longest stretch of reading before the event loop turns.
constexpr int SliceMs = 8;
} // namespace

TslUdpReceiver::TslUdpReceiver(int version, Handler handler, QObject *parent)
    : QObject(parent)
    , m_version(version)
    , m_handler(std::move(handler))
{
    m_resume.setSingleShot(true);
    m_resume.setInterval(0);
    connect(&m_resume, &QTimer::timeout, this, &TslUdpReceiver::read);
    m_udp.setProxy(QNetworkProxy::NoProxy);
    connect(&m_udp, &QUdpSocket::readyRead, this, [this] {
        if (!m_resume.isActive())
            read();
    });
}

bool TslUdpReceiver::listen(quint16 port, QString *error)
{
    close();
    if (m_udp.bind(QHostAddress::AnyIPv4, port))
        return true;
    if (error)
        *error = m_udp.errorString();
    m_udp.close();
    return false;
}

void TslUdpReceiver::close()
{
    m_resume.stop();
    m_udp.close();
}

void TslUdpReceiver::read()
{
    QList<TslMessage> messages;
    QElapsedTimer slice;
    slice.start();
    // A datagram never holds more than the protocol's longest packet; anything
    // longer is cut there and refused by the parser.
    QByteArray datagram(tsl::MaxPacket50Bytes + 1, Qt::Uninitialized);
    bool more = false;
    while (m_udp.hasPendingDatagrams()) {
        if (slice.hasExpired(SliceMs)) {
            more = true;
            break;
        }
        const qint64 size = m_udp.readDatagram(datagram.data(), datagram.size());
        if (size < 0)
            break;
        const QByteArrayView bytes(datagram.constData(), size);
        if (m_version == 31)
            tsl::parse31(bytes, messages);
        else
            tsl::parse50Datagram(bytes, messages);
    }
    if (!messages.isEmpty())
        m_handler(messages);
    if (more)
        m_resume.start();
}
