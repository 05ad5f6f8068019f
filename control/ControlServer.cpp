#include "ControlServer.h"

#include "control/HttpRequest.h"
#include "control/HttpWire.h"
#include "ndi/NdiReceiver.h"
#include "router/RouterEngine.h"
#include "router/RouterOutput.h"

#include <QElapsedTimer>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QSettings>
#include <QTcpSocket>
#include <QTimer>

#include <cmath>
#include <limits>
#include <optional>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace {

// Longest stretch of remote commands run in one go before the event loop turns.
constexpr int SliceMs = 8;

const QString kOk = QStringLiteral("ok");
const QString kError = QStringLiteral("error");

QVariantMap failure(const QString &text)
{
    return {{kOk, false}, {kError, text}};
}

// A base-10 integer: an optional sign and decimal digits, within 32 bits.
std::optional<int> parseInt(const QString &text)
{
    qsizetype i = text.startsWith(u'+') || text.startsWith(u'-') ? 1 : 0;
    if (i == text.size())
        return std::nullopt;
    for (; i < text.size(); ++i) {
        if (text.at(i) < u'0' || text.at(i) > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Nearest integer, halves away from zero.
int rounded(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double r = std::round(value);
    if (r >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (r <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(r);
}

bool validPort(int port)
{
    return port >= 1 && port <= 65535;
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

ControlServer::ControlServer(RouterEngine *router, QObject *parent)
    : QObject(parent)
    , m_router(router)
{
    QSettings s;
    m_oscEnabled = s.value(QStringLiteral("ctl/oscOn"), false).toBool();
    m_oscPort = s.value(QStringLiteral("ctl/oscPort"), 9000).toInt();
    m_httpEnabled = s.value(QStringLiteral("ctl/httpOn"), false).toBool();
    m_httpPort = s.value(QStringLiteral("ctl/httpPort"), 8081).toInt();

    // While a burst is being worked through, the next slice runs from the
    // resume timer, after whatever else the event loop has to do.
    m_oscResume.setSingleShot(true);
    m_oscResume.setInterval(0);
    connect(&m_oscResume, &QTimer::timeout, this, &ControlServer::readOsc);
    // Listeners bind here, never through a proxy the system may name.
    m_udp.setProxy(QNetworkProxy::NoProxy);
    m_tcp.setProxy(QNetworkProxy::NoProxy);
    connect(&m_udp, &QUdpSocket::readyRead, this, [this] {
        if (!m_oscResume.isActive())
            readOsc();
    });
    m_httpResume.setSingleShot(true);
    m_httpResume.setInterval(0);
    connect(&m_httpResume, &QTimer::timeout, this, &ControlServer::serveQueued);
    connect(&m_tcp, &QTcpServer::newConnection, this, &ControlServer::acceptHttp);
    restartOsc();
    restartHttp();
}

ControlServer::~ControlServer() = default;

void ControlServer::setOscEnabled(bool on)
{
    if (on == m_oscEnabled)
        return;
    m_oscEnabled = on;
    QSettings().setValue(QStringLiteral("ctl/oscOn"), on);
    restartOsc();
}

void ControlServer::setOscPort(int port)
{
    if (port == m_oscPort)
        return;
    m_oscPort = port;
    QSettings().setValue(QStringLiteral("ctl/oscPort"), port);
    restartOsc();
}

void ControlServer::setHttpEnabled(bool on)
{
    if (on == m_httpEnabled)
        return;
    m_httpEnabled = on;
    QSettings().setValue(QStringLiteral("ctl/httpOn"), on);
    restartHttp();
}

void ControlServer::setHttpPort(int port)
{
    if (port == m_httpPort)
        return;
    m_httpPort = port;
    QSettings().setValue(QStringLiteral("ctl/httpPort"), port);
    restartHttp();
}

// ---------------------------------------------------------------- commands

RouterOutput *ControlServer::selectedOutput(const Params &params) const
{
    const std::optional<int> n = parseInt(params.value(QStringLiteral("out")));
    if (!n || *n < 1)
        return nullptr;
    return m_router->outputAt(*n - 1);
}

QVariantMap ControlServer::execute(const QString &command, const Params &params)
{
    const QString rangeError = QStringLiteral("sortie invalide (1–%1)").arg(m_router->outputCount());
    const QString name = command.toLower();
    const auto param = [&params](const char *key) { return params.value(QLatin1String(key)); };

    if (name == QLatin1String("state") || name == QLatin1String("status"))
        return state();
    if (name == QLatin1String("sources"))
        return {{kOk, true}, {QStringLiteral("sources"), m_router->inputs()}};
    if (name == QLatin1String("scenes"))
        return {{kOk, true}, {QStringLiteral("scenes"), sceneList()}};
    if (name == QLatin1String("clear")) {
        m_router->clearAll();
        return {{kOk, true}};
    }

    if (name == QLatin1String("route")) {
        RouterOutput *output = selectedOutput(params);
        if (!output)
            return failure(rangeError);
        bool ok = true;
        const QString source = resolveSource(param("source"), &ok);
        if (!ok)
            return failure(QStringLiteral("source inconnue : ") + param("source"));
        output->setSource(source);
        if (!source.isEmpty()) {
            const QString enable = param("enable").toLower();
            if (enable != QLatin1String("0") && enable != QLatin1String("false") && enable != QLatin1String("off"))
                output->setEnabled(true);
        }
        return {{kOk, true},
                {QStringLiteral("out"), output->index() + 1},
                {QStringLiteral("source"), output->source()},
                {QStringLiteral("enabled"), output->enabled()}};
    }

    if (name == QLatin1String("enable")) {
        RouterOutput *output = selectedOutput(params);
        if (!output)
            return failure(rangeError);
        const QString on = params.value(QStringLiteral("on"), QStringLiteral("toggle")).toLower();
        const bool wanted = on == QLatin1String("toggle")
                                ? !output->enabled()
                                : (on == QLatin1String("1") || on == QLatin1String("true")
                                   || on == QLatin1String("on") || on == QLatin1String("yes"));
        output->setEnabled(wanted);
        return {{kOk, true}, {QStringLiteral("out"), output->index() + 1}, {QStringLiteral("enabled"), output->enabled()}};
    }

    if (name == QLatin1String("scene")) {
        const QVariantList scenes = m_router->scenes();
        const auto inRange = [&scenes](std::optional<int> n) { return n && *n >= 1 && *n <= scenes.size(); };
        int target = -1;
        if (const auto index = parseInt(param("index")); inRange(index)) {
            target = *index - 1;
        } else if (params.contains(QStringLiteral("name"))) {
            const QString wanted = param("name");
            const auto nameAt = [&scenes](qsizetype i) { return scenes.at(i).toMap().value(QStringLiteral("name")).toString(); };
            for (qsizetype i = 0; target < 0 && i < scenes.size(); ++i) {
                if (nameAt(i).compare(wanted, Qt::CaseInsensitive) == 0)
                    target = int(i);
            }
            for (qsizetype i = 0; target < 0 && i < scenes.size(); ++i) {
                if (nameAt(i).contains(wanted, Qt::CaseInsensitive))
                    target = int(i);
            }
            if (const auto number = parseInt(wanted); target < 0 && inRange(number))
                target = *number - 1;
        }
        if (target < 0)
            return failure(QStringLiteral("scène introuvable"));
        m_router->recallScene(target);
        return {{kOk, true},
                {QStringLiteral("scene"), scenes.at(target).toMap().value(QStringLiteral("name")).toString()}};
    }

    if (name == QLatin1String("fallback")) {
        RouterOutput *output = selectedOutput(params);
        if (!output)
            return failure(rangeError);
        const QString mode = param("mode").toLower();
        if (mode != QLatin1String("none") && mode != QLatin1String("black") && mode != QLatin1String("bars")
            && mode != QLatin1String("source"))
            return failure(QStringLiteral("mode : none | black | bars | source"));
        if (mode == QLatin1String("source")) {
            bool ok = true;
            const QString source = resolveSource(param("source"), &ok);
            if (!ok || source.isEmpty())
                return failure(QStringLiteral("source de repli inconnue"));
            output->setFallbackSource(source);
        }
        output->setFallbackMode(mode);
        return {{kOk, true}, {QStringLiteral("out"), output->index() + 1}, {QStringLiteral("mode"), mode}};
    }

    if (name == QLatin1String("view")) {
        if (!param("out").isEmpty()) {
            RouterOutput *output = selectedOutput(params);
            if (!output)
                return failure(rangeError);
            m_router->viewOutput(output->index());
        } else if (params.contains(QStringLiteral("source"))) {
            bool ok = true;
            const QString source = resolveSource(param("source"), &ok);
            if (!ok)
                return failure(QStringLiteral("source inconnue : ") + param("source"));
            if (source.isEmpty())
                m_router->closeViewer();
            else
                m_router->viewInput(source);
        } else {
            m_router->closeViewer();
        }
        return {{kOk, true}, {QStringLiteral("viewer"), viewerState()}};
    }

    return failure(QStringLiteral("commande inconnue : ") + command);
}

QString ControlServer::resolveSource(const QString &text, bool *ok) const
{
    *ok = true;
    const QString wanted = text.trimmed();
    if (wanted.isEmpty())
        return {};
    const QString lower = wanted.toLower();
    if (lower == QLatin1String("none") || lower == QLatin1String("off") || lower == QLatin1String("-")
        || lower == QLatin1String("aucune"))
        return {};
    const QStringList inputs = m_router->inputs();
    if (wanted.startsWith(u'#')) {
        const std::optional<int> n = parseInt(wanted.mid(1));
        if (n && *n >= 1 && *n <= inputs.size())
            return inputs.at(*n - 1);
    }
    if (inputs.contains(wanted))
        return wanted;
    for (const QString &input : inputs) {
        if (input.contains(wanted, Qt::CaseInsensitive))
            return input;
    }
    *ok = false;
    return {};
}

// ---------------------------------------------------------------- state

QVariantList ControlServer::sceneList() const
{
    QVariantList scenes = m_router->scenes();
    for (qsizetype i = 0; i < scenes.size(); ++i) {
        QVariantMap scene = scenes.at(i).toMap();
        scene.insert(QStringLiteral("index"), int(i) + 1);
        scenes[i] = scene;
    }
    return scenes;
}

QVariantMap ControlServer::viewerState() const
{
    QVariantMap viewer;
    const QString kind = m_router->viewerKind();
    if (kind.isEmpty())
        viewer.insert(QStringLiteral("target"), QStringLiteral("none"));
    else if (kind == QLatin1String("input"))
        viewer.insert(QStringLiteral("target"), QStringLiteral("input: ") + m_router->viewerInput());
    else
        viewer.insert(QStringLiteral("target"), QStringLiteral("output: %1").arg(m_router->viewerOutput() + 1));
    if (const NdiReceiver *receiver = m_router->viewerReceiver()) {
        viewer.insert(QStringLiteral("connected"), receiver->connected());
        viewer.insert(QStringLiteral("resolution"), receiver->resolution());
        viewer.insert(QStringLiteral("fps"), rounded(receiver->fps()));
        viewer.insert(QStringLiteral("level_db"), rounded(receiver->levelDb()));
    }
    return viewer;
}

QVariantMap ControlServer::state() const
{
    QVariantList outputs;
    for (int i = 0; i < m_router->outputCount(); ++i) {
        const RouterOutput *output = m_router->outputAt(i);
        if (!output)
            continue;
        outputs.append(QVariantMap{
            {QStringLiteral("out"), output->index() + 1},
            {QStringLiteral("name"), output->name()},
            {QStringLiteral("enabled"), output->enabled()},
            {QStringLiteral("source"), output->source()},
            {QStringLiteral("live"), output->live()},
            {QStringLiteral("fallback"),
             QVariantMap{{QStringLiteral("mode"), output->fallbackMode()},
                         {QStringLiteral("source"), output->fallbackSource()},
                         {QStringLiteral("active"), output->inFallback()}}},
        });
    }
    return {{kOk, true},
            {QStringLiteral("outputs"), outputs},
            {QStringLiteral("sources"), m_router->inputs()},
            {QStringLiteral("scenes"), sceneList()},
            {QStringLiteral("viewer"), viewerState()}};
}

void ControlServer::record(const QString &request, const QVariantMap &reply)
{
    m_lastEvent = request + QStringLiteral(" → ")
                  + (reply.value(kOk).toBool() ? QStringLiteral("OK") : reply.value(kError).toString());
    emit changed();
}

// ---------------------------------------------------------------- OSC

void ControlServer::restartOsc()
{
    m_udp.close();
    m_oscPending.clear();
    m_oscResume.stop();
    if (!m_oscEnabled) {
        m_oscStatus = QStringLiteral("Arrêté");
    } else if (!validPort(m_oscPort)) {
        m_oscStatus = QStringLiteral("Port invalide");
    } else if (m_udp.bind(QHostAddress::AnyIPv4, m_systemPorts ? 0 : quint16(m_oscPort))) {
        m_oscStatus = QStringLiteral("À l'écoute · UDP %1").arg(m_udp.localPort());
    } else {
        m_oscStatus = QStringLiteral("Erreur : ") + m_udp.errorString();
        m_udp.close();
    }
    emit changed();
}

void ControlServer::readOsc()
{
    QElapsedTimer slice;
    slice.start();
    while (!slice.hasExpired(SliceMs)) {
        if (!m_oscPending.isEmpty()) {
            runOscMessage(m_oscPending.takeFirst());
            continue;
        }
        if (!m_udp.hasPendingDatagrams())
            return;
        QByteArray datagram(qMax<qint64>(m_udp.pendingDatagramSize(), 0), Qt::Uninitialized);
        const qint64 size = m_udp.readDatagram(datagram.data(), datagram.size());
        if (size < 0)
            return;
        datagram.truncate(size);
        osc::parseOscPacket(datagram, m_oscPending);
    }
    // Time is up: let the event loop turn, then carry on where this slice stopped.
    m_oscResume.start();
}

void ControlServer::runOscMessage(const osc::OscMessage &message)
{
    const std::optional<osc::OscCommand> command = osc::toCommand(message);
    if (!command)
        return;
    const QVariantMap reply = execute(command->command, command->params);
    record(QStringLiteral("OSC ") + message.address, reply);
}

// ---------------------------------------------------------------- HTTP

QStringList ControlServer::allowedHosts() const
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
    return names;
}

QString ControlServer::localAddress() const
{
    const QList<QHostAddress> addresses = QNetworkInterface::allAddresses();
    for (const QHostAddress &address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address.toString();
    }
    return QStringLiteral("localhost");
}

void ControlServer::restartHttp()
{
    m_tcp.close();
    m_httpHosts = allowedHosts();
    if (!m_httpEnabled) {
        m_httpStatus = QStringLiteral("Arrêté");
    } else if (!validPort(m_httpPort)) {
        m_httpStatus = QStringLiteral("Port invalide");
    } else if (m_tcp.listen(QHostAddress::Any, m_systemPorts ? 0 : quint16(m_httpPort))) {
        m_httpStatus = QStringLiteral("À l'écoute · http://%1:%2").arg(localAddress()).arg(m_tcp.serverPort());
    } else {
        m_httpStatus = QStringLiteral("Erreur : ") + m_tcp.errorString();
    }
    emit changed();
}

void ControlServer::acceptHttp()
{
    while (QTcpSocket *socket = m_tcp.nextPendingConnection()) {
        if (m_httpConnections >= MaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_httpConnections;
        connect(socket, &QObject::destroyed, this, [this] { --m_httpConnections; });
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

void ControlServer::takeRequest(QTcpSocket *socket)
{
    // The request is what arrived first; whatever else arrives is read and dropped.
    m_httpPending.append({socket, socket->readAll()});
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->skip(socket->bytesAvailable()); });
    if (auto *deadline = socket->findChild<QTimer *>(QStringLiteral("deadline")))
        deadline->stop();
    // Served from the resume timer: many connections can become readable in one
    // turn of the event loop, and serving them all there would stall it.
    if (!m_httpResume.isActive())
        m_httpResume.start();
}

void ControlServer::serveQueued()
{
    QElapsedTimer slice;
    slice.start();
    while (!m_httpPending.isEmpty() && !slice.hasExpired(SliceMs)) {
        const PendingRequest request = m_httpPending.takeFirst();
        serveHttp(request.socket, request.bytes);
    }
    if (!m_httpPending.isEmpty())
        m_httpResume.start();
}

// `socket` is null when the client has gone in the meantime: its command still runs.
void ControlServer::serveHttp(QTcpSocket *socket, const QByteArray &bytes)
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
        if (!HttpRequest::isAllowedHost(host, m_httpHosts)) {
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
        const QVariantMap result = execute(path.mid(5), request.parameters());
        record(QStringLiteral("HTTP ") + QString::fromUtf8(request.target()), result);
        reply(http::response(result.value(kOk).toBool() ? http::Status::Ok : http::Status::BadRequest, result));
        return;
    }
    reply(http::response(http::Status::Ok, {{kOk, true}, {QStringLiteral("api"), http::helpText()}}));
}

void ControlServer::answer(QTcpSocket *socket, const QByteArray &bytes)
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
