#include "HttpListener.h"

#include "control/HttpRequest.h"
#include "control/HttpWire.h"
#include "control/PanelFiles.h"
#include "settings/SettingsTable.h"

#include <QElapsedTimer>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QTcpSocket>

#include <memory>
#include <utility>

#include <sys/socket.h>

namespace {

// Longest stretch of requests served in one go before the event loop turns.
constexpr int SliceMs = 8;

QVariantMap failure(const QString &text) { return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), text}}; }

// An IPv4 client reaches the dual-stack listener under a mapped IPv6 address:
// it is counted and named by its IPv4 one.
QHostAddress peerOf(const QTcpSocket *socket)
{
    bool isV4 = false;
    const quint32 v4 = socket->peerAddress().toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : socket->peerAddress();
}

// Ends our half of the connection once the answer is handed to the system, but
// keeps reading: closing with unread input would reset the connection and could
// destroy the answer before the client reads it.
void closeWriting(QTcpSocket *socket) { ::shutdown(int(socket->socketDescriptor()), SHUT_WR); }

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

void HttpListener::close() { m_tcp.close(); }

void HttpListener::reloadSettings()
{
    QStringList names{QStringLiteral("localhost")};
    const QString host = QHostInfo::localHostName();
    if (!host.isEmpty()) {
        names << host << host + QStringLiteral(".local");
        const QString domain = QHostInfo::localDomainName();
        if (!domain.isEmpty())
            names << host + QLatin1Char('.') + domain;
    }
    names << settingstable::control::httpAllowedHosts.read().toStringList();
    m_hosts = names;
    m_origins = settingstable::control::httpAllowedOrigins.read().toStringList();
}

void HttpListener::accept()
{
    while (QTcpSocket *socket = m_tcp.nextPendingConnection()) {
        const QHostAddress address = peerOf(socket);
        if (m_perAddress.value(address) >= MaxConnectionsPerAddress
            || (m_connections >= MaxConnections && !evictIdle())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_connections;
        ++m_perAddress[address];
        m_heads.insert(socket, Incoming{QByteArray(), address, ++m_arrivals});
        connect(socket, &QObject::destroyed, this, [this, socket, address] {
            --m_connections;
            if (--m_perAddress[address] <= 0)
                m_perAddress.remove(address);
            m_heads.remove(socket);
            if (const auto body = m_bodies.find(socket); body != m_bodies.end()) {
                m_bodyBytesHeld -= body->length;
                m_bodies.erase(body);
            }
        });
        // Bytes beyond the limit stay with the system, so a flood costs no memory here.
        socket->setReadBufferSize(MaxRequestBytes + 1);
        auto *deadline = new QTimer(socket);
        deadline->setObjectName(QStringLiteral("deadline"));
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, socket] { headTimedOut(socket); });
        deadline->start(m_headTimeoutMs);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readHead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

bool HttpListener::evictIdle()
{
    // Of the connections still sending their head, the oldest from the address
    // that holds the most: a few addresses re-opening idle connections as they
    // are cut then churn among themselves, and the pool still takes others.
    QTcpSocket *victim = nullptr;
    int victimHeld = 0;
    quint64 victimArrival = 0;
    for (auto it = m_heads.cbegin(); it != m_heads.cend(); ++it) {
        const int held = m_perAddress.value(it->address);
        if (!victim || held > victimHeld || (held == victimHeld && it->arrival < victimArrival)) {
            victim = it.key();
            victimHeld = held;
            victimArrival = it->arrival;
        }
    }
    if (!victim)
        return false;
    // Deleted at once, so that its place is free before the newcomer counts itself in.
    victim->abort();
    delete victim;
    return true;
}

void HttpListener::readHead(QTcpSocket *socket)
{
    const auto found = m_heads.find(socket);
    if (found == m_heads.end())
        return;
    QByteArray &head = found->head;
    head += socket->read(MaxRequestBytes + 1 - head.size());
    const qsizetype length = HttpRequest::headLength(head);
    if (length < 0 && head.size() <= MaxRequestBytes)
        return;
    // Complete, or too long to be a head: either way it is what gets answered.
    const QByteArray request = length < 0 ? head : head.first(length);
    if (length >= 0) {
        const HttpRequest parsed = HttpRequest::parse(request);
        QString why;
        const qsizetype wanted = parsed.isValid() ? bodyLength(parsed, &why) : 0;
        if (wanted < 0) {
            stopReading(socket);
            answer(socket, http::response(http::Status::BadRequest, failure(why)));
            return;
        }
        if (wanted > 0) {
            m_bodyBytesHeld += wanted;
            m_bodies.insert(socket, IncomingBody{request, head.sliced(length).left(wanted), wanted});
            m_heads.remove(socket);
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readBody(socket); });
            socket->setReadBufferSize(64 * 1024);
            if (auto *deadline = socket->findChild<QTimer *>(QStringLiteral("deadline")))
                deadline->start(BodyTimeoutMs);
            readBody(socket);
            return;
        }
    }
    enqueue(socket, request);
}

qsizetype HttpListener::bodyLength(const HttpRequest &request, QString *why) const
{
    if (request.method() != "POST")
        return 0;
    if (!request.headerValues("transfer-encoding").isEmpty()) {
        *why = QStringLiteral("corps en morceaux refusé : donnez Content-Length");
        return -1;
    }
    const QList<QByteArray> lengths = request.headerValues("content-length");
    if (lengths.isEmpty())
        return 0;
    qsizetype length = -1;
    for (const QByteArray &text : lengths) {
        bool digits = !text.isEmpty() && text.size() <= 18;
        for (const char c : text)
            digits = digits && c >= '0' && c <= '9';
        const qsizetype value = digits ? text.toLongLong() : -1;
        if (value < 0 || (length >= 0 && value != length)) {
            *why = QStringLiteral("Content-Length invalide");
            return -1;
        }
        length = value;
    }
    const QString path = request.path();
    if (length == 0 || !path.startsWith(QLatin1String("/api/")) || !m_takesBody || !m_takesBody(path.mid(5)))
        return 0;
    // Without the key the request is refused unread: its body is never held.
    if (m_key.isSet() && !carriesKey(request))
        return 0;
    if (length > MaxBodyBytes) {
        *why = QStringLiteral("corps trop long (%1 Mio au plus)").arg(MaxBodyBytes / (1024 * 1024));
        return -1;
    }
    if (m_bodyBytesHeld + length > MaxBodyBytesHeld) {
        *why = QStringLiteral("serveur occupé : réessayez");
        return -1;
    }
    return length;
}

void HttpListener::readBody(QTcpSocket *socket)
{
    const auto found = m_bodies.find(socket);
    if (found == m_bodies.end())
        return;
    found->body += socket->read(found->length - found->body.size());
    if (found->body.size() < found->length)
        return;
    const IncomingBody incoming = *found;
    m_bodies.erase(found);
    stopReading(socket);
    // The body's bytes stay counted as held until the request is served.
    m_pending.append({socket, incoming.head, peerOf(socket).toString(), incoming.body});
    if (!m_resume.isActive())
        m_resume.start();
}

void HttpListener::headTimedOut(QTcpSocket *socket)
{
    const auto found = m_heads.constFind(socket);
    if (found == m_heads.cend() || found->head.isEmpty()) {
        // Silent, or answered and lingering: nothing more is owed to it.
        socket->abort();
        socket->deleteLater();
        return;
    }
    // A head that never ended is answered, never acted on.
    stopReading(socket);
    answer(socket, http::response(http::Status::BadRequest, failure(QStringLiteral("requête invalide"))));
}

void HttpListener::stopReading(QTcpSocket *socket)
{
    m_heads.remove(socket);
    // Whatever else arrives is read and dropped.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->skip(socket->bytesAvailable()); });
    if (auto *deadline = socket->findChild<QTimer *>(QStringLiteral("deadline")))
        deadline->stop();
}

void HttpListener::enqueue(QTcpSocket *socket, const QByteArray &head)
{
    stopReading(socket);
    m_pending.append({socket, head, peerOf(socket).toString(), {}});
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
        m_bodyBytesHeld -= request.body.size();
        serve(request.socket, request.bytes, request.client, request.body);
    }
    if (!m_pending.isEmpty())
        m_resume.start();
}

// `socket` is null when the client has gone in the meantime: its command still runs.
void HttpListener::serve(QTcpSocket *socket, const QByteArray &bytes, const QString &client, const QByteArray &body)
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
    // A page of another site may make the operator's browser send requests
    // here, with an address as host; the browser says so, and then nothing runs.
    if (request.isFromOtherSite(m_origins)) {
        reply(http::response(http::Status::BadRequest, failure(QStringLiteral("origine refusée"))));
        return;
    }
    if (request.method() == "OPTIONS") {
        reply(http::noContentResponse());
        return;
    }
    const QString path = request.path();
    if (PanelFiles::isPanelPath(path)) {
        // The files hold no state and no secret: the page asks for the key itself.
        const std::optional<PanelFiles::File> file = PanelFiles::find(path);
        reply(file ? http::fileResponse(file->contentType, file->body)
                   : http::response(http::Status::NotFound, failure(QStringLiteral("fichier introuvable"))));
        return;
    }
    // Monitoring tools look for their page at the root, under the same key.
    const bool metrics = path == QLatin1String("/metrics");
    if (metrics || path.startsWith(QLatin1String("/api/"))) {
        const QString command = metrics ? QStringLiteral("metrics") : path.mid(5);
        if (m_key.isSet() && !carriesKey(request)) {
            reply(http::response(http::Status::Unauthorized, failure(QStringLiteral("clé d'accès requise"))));
            return;
        }
        // Over plain http to a private address a browser marks no simple GET
        // as cross-site: an image, a link or a form on any page reaches here
        // looking like curl, but for the browser's own headers. Such a request
        // changes nothing unless it shows it comes from this server's page.
        if (!m_key.isSet() && request.isFromBrowser() && (!isReadOnly(command) || !body.isEmpty())
            && !request.isFromOwnPage(m_origins)) {
            reply(http::response(http::Status::BadRequest,
                                 failure(QStringLiteral("requête de navigateur refusée (hors du panneau)"))));
            return;
        }
        Params parameters = request.parameters();
        parameters.remove(QStringLiteral("key"));
        if (const auto deferred = m_deferred.constFind(command); deferred != m_deferred.cend()) {
            if (request.method() != "GET" || !body.isEmpty()) {
                reply(http::response(http::Status::BadRequest, failure(QStringLiteral("seulement en GET"))));
                return;
            }
            // A runner that never answers leaves no connection behind: it is cut at its deadline.
            if (socket) {
                if (auto *deadline = socket->findChild<QTimer *>(QStringLiteral("deadline")))
                    deadline->start(DeferredTimeoutMs);
            }
            (*deferred)(parameters, client,
                        [self = QPointer<HttpListener>(this), socket = QPointer<QTcpSocket>(socket),
                         answered = std::make_shared<bool>(false)](const QByteArray &answerBytes) {
                            if (self && socket && !std::exchange(*answered, true))
                                self->answer(socket, answerBytes);
                        });
            return;
        }
        const QVariantMap result = m_runner(command, parameters, request.shownTarget(), client, body);
        const QVariant document = result.value(QStringLiteral("document"));
        if (document.typeId() == QMetaType::QByteArray) {
            reply(http::documentResponse(result.value(QStringLiteral("contentType")).toByteArray(),
                                         document.toByteArray()));
            return;
        }
        reply(http::response(result.value(QStringLiteral("ok")).toBool() ? http::Status::Ok : http::Status::BadRequest,
                             result));
        return;
    }
    reply(http::response(http::Status::Ok, m_help ? m_help() : QVariantMap{{QStringLiteral("ok"), true}}));
}

bool HttpListener::carriesKey(const HttpRequest &request) const
{
    const QList<QByteArray> credentials = request.headerValues("authorization");
    for (const QByteArray &credential : credentials) {
        const qsizetype space = credential.indexOf(' ');
        if (space > 0 && credential.first(space).compare("bearer", Qt::CaseInsensitive) == 0
            && m_key.matches(credential.sliced(space + 1).trimmed()))
            return true;
    }
    const Params parameters = request.parameters();
    const auto key = parameters.constFind(QStringLiteral("key"));
    return key != parameters.cend() && m_key.matches(key->toUtf8());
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
