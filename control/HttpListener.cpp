#include "HttpListener.h"

#include "control/HttpRequest.h"
#include "control/HttpWire.h"

#include <QElapsedTimer>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QSettings>
#include <QTcpSocket>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace {

// Longest stretch of requests served in one go before the event loop turns.
constexpr int SliceMs = 8;

QVariantMap failure(const QString &text)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), text}};
}

// Ends our half of the connection once the answer is handed to the system, but
// keeps reading: closing with unread input would reset the connection and could
// destroy the answer before the client reads it.
void closeWriting(QTcpSocket *socket)
{
#ifdef Q_OS_UNIX
    ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
#else
    socket->disconnectFromHost();
#endif
}

} // namespace

HttpListener::HttpListener(Runner runner, QObject *parent)
    : QObject(parent)
    , m_runner(std::move(runner))
{
    // The listener binds here, never through a proxy the system may name.
    m_tcp.setProxy(QNetworkProxy::NoProxy);
    m_resume.setSingleShot(true);
    m_resume.setInterval(0);
    connect(&m_resume, &QTimer::timeout, this, &HttpListener::serveQueued);
    connect(&m_tcp, &QTcpServer::newConnection, this, &HttpListener::accept);
}

bool HttpListener::listen(quint16 port, QString *error)
{
    if (m_tcp.listen(QHostAddress::Any, port))
        return true;
    *error = m_tcp.errorString();
    return false;
}

void HttpListener::close()
{
    m_tcp.close();
}

void HttpListener::reloadAllowedHosts()
{
    QStringList names{QStringLiteral("localhost")};
    const QString host = QHostInfo::localHostName();
    if (!host.isEmpty()) {
        names << host << host + QStringLiteral(".local");
        const QString domain = QHostInfo::localDomainName();
        if (!domain.isEmpty())
            names << host + QLatin1Char('.') + domain;
    }
    names << QSettings().value(QStringLiteral("ctl/httpAllowedHosts")).toStringList();
    m_hosts = names;
}

void HttpListener::accept()
{
    while (QTcpSocket *socket = m_tcp.nextPendingConnection()) {
        if (m_connections >= MaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_connections;
        connect(socket, &QObject::destroyed, this, [this] { --m_connections; });
        // Bytes beyond the limit stay with the system, so a flood costs no memory here.
        socket->setReadBufferSize(MaxRequestBytes + 1);
        auto *deadline = new QTimer(socket);
        deadline->setObjectName(QStringLiteral("deadline"));
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        deadline->start(IdleTimeoutMs);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { takeRequest(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void HttpListener::takeRequest(QTcpSocket *socket)
{
    // The request is what arrived first; whatever else arrives is read and dropped.
    m_pending.append({socket, socket->readAll()});
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->skip(socket->bytesAvailable()); });
    if (auto *deadline = socket->findChild<QTimer *>(QStringLiteral("deadline")))
        deadline->stop();
    // Served from the resume timer: many connections can become readable in one
    // turn of the event loop, and serving them all there would stall it.
    if (!m_resume.isActive())
        m_resume.start();
}

void HttpListener::serveQueued()
{
    QElapsedTimer slice;
    slice.start();
    while (!m_pending.isEmpty() && !slice.hasExpired(SliceMs)) {
        const PendingRequest request = m_pending.takeFirst();
        serve(request.socket, request.bytes);
    }
    if (!m_pending.isEmpty())
        m_resume.start();
}

// `socket` is null when the client has gone in the meantime: its command still runs.
void HttpListener::serve(QTcpSocket *socket, const QByteArray &bytes)
{
    const auto reply = [this, socket](const QByteArray &answerBytes) {
        if (socket)
            answer(socket, answerBytes);
    };
    if (bytes.size() > MaxRequestBytes) {
        reply(http::response(http::Status::BadRequest, failure(QStringLiteral("requête trop longue"))));
        return;
    }
    const HttpRequest request = HttpRequest::parse(bytes);
    if (!request.isValid()) {
        reply(http::response(http::Status::BadRequest, failure(QStringLiteral("requête invalide"))));
        return;
    }
    // A browser always names the host it thinks it talks to. Anything but an
    // address or a name of this machine means a page elsewhere reached us
    // through a name it controls: execute nothing.
    const QStringList hosts = request.hosts();
    for (const QString &host : hosts) {
        if (!HttpRequest::isAllowedHost(host, m_hosts)) {
            reply(http::response(http::Status::BadRequest, failure(QStringLiteral("hôte refusé"))));
            return;
        }
    }
    if (request.method() == "OPTIONS") {
        reply(http::noContentResponse());
        return;
    }
    const QString path = request.path();
    if (path.startsWith(QLatin1String("/api/"))) {
        const QVariantMap result = m_runner(path.mid(5), request.parameters(), request.target());
        reply(http::response(result.value(QStringLiteral("ok")).toBool() ? http::Status::Ok : http::Status::BadRequest,
                             result));
        return;
    }
    reply(http::response(http::Status::Ok, {{QStringLiteral("ok"), true}, {QStringLiteral("api"), http::helpText()}}));
}

void HttpListener::answer(QTcpSocket *socket, const QByteArray &bytes)
{
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (auto *deadline = socket->findChild<QTimer *>(QStringLiteral("deadline")))
        deadline->start(LingerMs);
    socket->write(bytes);
    socket->flush();
    if (socket->bytesToWrite() == 0) {
        closeWriting(socket);
        return;
    }
    connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
        if (socket->bytesToWrite() == 0)
            closeWriting(socket);
    });
}
