#include "TslTcpReceiver.h"

#include "TslParser.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpSocket>

namespace {
constexpr int SliceMs = 8;
constexpr qint64 ChunkBytes = 4096;
} // namespace

TslTcpReceiver::TslTcpReceiver(Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
    m_resume.setSingleShot(true);
    m_resume.setInterval(0);
    connect(&m_resume, &QTimer::timeout, this, &TslTcpReceiver::read);
    m_server.setProxy(QNetworkProxy::NoProxy);
    connect(&m_server, &QTcpServer::newConnection, this, &TslTcpReceiver::accept);
}

TslTcpReceiver::~TslTcpReceiver() { close(); }

bool TslTcpReceiver::listen(quint16 port, QString *error)
{
    close();
    if (m_server.listen(QHostAddress::Any, port))
        return true;
    if (error)
        *error = m_server.errorString();
    return false;
}

void TslTcpReceiver::close()
{
    m_resume.stop();
    m_server.close();
    while (!m_connections.empty())
        drop(m_connections.begin()->first);
}

void TslTcpReceiver::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        if (int(m_connections.size()) >= MaxConnections) {
            // A connection that has never sent anything gives way first, the
            // oldest of them; a switcher that has spoken keeps its place
            // however many idle ones arrive after it.
            auto quietest = m_connections.begin();
            for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
                const Connection &c = it->second;
                const Connection &q = quietest->second;
                if (c.spoken != q.spoken ? !c.spoken : c.lastHeard < q.lastHeard)
                    quietest = it;
            }
            drop(quietest->first);
        }
        socket->setReadBufferSize(ReadBufferBytes);
        m_connections.emplace(socket, Connection{std::make_unique<TslStreamDecoder>(), ++m_ticks});
        connect(socket, &QTcpSocket::readyRead, this, [this] {
            if (!m_resume.isActive())
                read();
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        emit connectionsChanged();
    }
}

void TslTcpReceiver::drop(QTcpSocket *socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    m_connections.erase(it);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    emit connectionsChanged();
}

void TslTcpReceiver::read()
{
    QList<TslMessage> messages;
    QList<QByteArray> packets;
    QList<QTcpSocket *> broken;
    QElapsedTimer slice;
    slice.start();
    bool more = false;
    char chunk[ChunkBytes];
    // Round robin, a chunk per connection per turn: one busy sender cannot starve the others.
    for (bool progress = true; progress && !more;) {
        progress = false;
        for (auto &[socket, connection] : m_connections) {
            if (slice.hasExpired(SliceMs)) {
                more = true;
                break;
            }
            if (broken.contains(socket))
                continue;
            const qint64 n = socket->bytesAvailable() > 0 ? socket->read(chunk, ChunkBytes) : 0;
            if (n <= 0)
                continue;
            progress = true;
            connection.lastHeard = ++m_ticks;
            connection.spoken = true;
            if (!connection.decoder->feed(QByteArrayView(chunk, n), packets)) {
                broken.append(socket);
                continue;
            }
            for (const QByteArray &p : std::as_const(packets))
                tsl::parse50(p, messages);
            packets.clear();
        }
    }
    for (QTcpSocket *socket : std::as_const(broken))
        drop(socket);
    if (!messages.isEmpty())
        m_handler(messages);
    if (more)
        m_resume.start();
}
