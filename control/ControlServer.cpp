#include "ControlServer.h"

#include "control/MetricsCommands.h"
#include "settings/SettingsTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>

namespace {

namespace ctl = settingstable::control;
constexpr const auto &kKeyDigest = ctl::httpKeyDigest;
// Where versions before the digest kept the key, in the clear.
constexpr const auto &kClearKey = ctl::httpKey;

bool validPort(int port) { return port >= 1 && port <= 65535; }

// The settings hold the key's digest: readable by their owner only, from the
// file's creation on (each later write keeps the mode of the file it replaces).
void restrictSettingsFile()
{
    const QString path = SettingsStore::fileName();
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // NewOnly: a file that appeared in the meantime is never emptied.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            file.close();
    }
    if (QFileInfo::exists(path))
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

ControlServer::ControlServer(RouterEngine *router, QObject *parent)
    : QObject(parent)
    , m_commands(router)
    , m_thumbs(router)
    , m_osc([this](const osc::OscMessage &message, const QString &sender) {
        const std::optional<osc::OscCommand> command = m_commands.oscCommand(message);
        if (command)
            record(QStringLiteral("OSC ") + message.address,
                   execute(command->command, command->params, QStringLiteral("OSC ") + sender));
    })
    , m_http([this](const QString &command, const Params &params, const QByteArray &target, const QString &client,
                    const QByteArray &body) {
        const QVariantMap reply = execute(command, params, QStringLiteral("HTTP ") + client, body);
        record(QStringLiteral("HTTP ") + QString::fromUtf8(target), reply);
        return reply;
    })
{
    // The router's and the process's health; the application adds its wall's tiles.
    metricscommands::install(m_commands);
    m_oscEnabled = ctl::oscOn.read();
    m_oscPort = ctl::oscPort.read();
    m_httpEnabled = ctl::httpOn.read();
    m_httpPort = ctl::httpPort.read();
    restrictSettingsFile();
    m_httpKey = readKey();
    m_http.setKey(m_httpKey);
    m_http.setHelp([this] { return m_commands.help(); });
    m_http.setReadOnly([this](const QString &command) { return m_commands.onlyReads(command); });
    // Pictures come later than the request, and are not logged: a panel asks every second.
    m_http.setDeferred(QStringLiteral("thumb"),
                       [this](const Params &params, const QString &client, const HttpListener::Reply &reply) {
                           m_thumbs.request(params, client, reply);
                       });
    m_http.setTakesBody([this](const QString &command) { return m_commands.takesBody(command); });
    m_httpRetry.setSingleShot(true);
    m_httpRetry.setInterval(HttpRetryMs);
    connect(&m_httpRetry, &QTimer::timeout, this, [this] { bindHttp(false); });
    restartOsc();
    restartHttp();
}

ControlServer::~ControlServer() = default;

void ControlServer::setOscEnabled(bool on)
{
    if (on == m_oscEnabled)
        return;
    m_oscEnabled = on;
    ctl::oscOn.write(on);
    restartOsc();
}

void ControlServer::setOscPort(int port)
{
    if (port == m_oscPort)
        return;
    m_oscPort = port;
    ctl::oscPort.write(port);
    restartOsc();
}

void ControlServer::setHttpEnabled(bool on)
{
    if (on == m_httpEnabled)
        return;
    m_httpEnabled = on;
    ctl::httpOn.write(on);
    restartHttp();
}

void ControlServer::setHttpPort(int port)
{
    if (port == m_httpPort)
        return;
    m_httpPort = port;
    ctl::httpPort.write(port);
    restartHttp();
}

KeyDigest ControlServer::readKey()
{
    if (!kClearKey.contains())
        return KeyDigest::fromStored(kKeyDigest.read());
    // Only an older version writes the clear key, so it is the newer word: kept
    // as its digest from now on, the clear text gone from the store (last: a
    // run stopped in between does this again).
    const KeyDigest key = KeyDigest::of(kClearKey.read().trimmed());
    if (key.isSet())
        kKeyDigest.write(key.stored());
    else
        kKeyDigest.remove();
    kClearKey.remove();
    return key;
}

void ControlServer::setHttpKey(const QString &key)
{
    // Spaces around a typed or pasted key are never part of it.
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty() ? !m_httpKey.isSet() : m_httpKey.matches(trimmed.toUtf8()))
        return;
    m_httpKey = KeyDigest::of(trimmed);
    // The clear key first: left behind, it would win over the new digest.
    kClearKey.remove();
    if (m_httpKey.isSet())
        kKeyDigest.write(m_httpKey.stored());
    else
        kKeyDigest.remove();
    m_http.setKey(m_httpKey);
    emit changed();
}

void ControlServer::record(const QString &request, const QVariantMap &reply)
{
    m_lastEvent = request + QStringLiteral(" → ")
                  + (reply.value(QStringLiteral("ok")).toBool() ? QStringLiteral("OK")
                                                                : reply.value(QStringLiteral("error")).toString());
    emit changed();
}

void ControlServer::restartOsc()
{
    m_osc.close();
    QString error;
    if (!m_oscEnabled)
        m_oscStatus = QStringLiteral("Arrêté");
    else if (!validPort(m_oscPort))
        m_oscStatus = QStringLiteral("Port invalide");
    else if (m_osc.listen(m_systemPorts ? 0 : quint16(m_oscPort), &error))
        m_oscStatus = QStringLiteral("À l'écoute · UDP %1").arg(m_osc.port());
    else
        m_oscStatus = QStringLiteral("Erreur : ") + error;
    emit changed();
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
    m_httpRetry.stop();
    m_http.close();
    m_http.reloadSettings();
    if (!m_httpEnabled)
        m_httpStatus = QStringLiteral("Arrêté");
    else if (!validPort(m_httpPort))
        m_httpStatus = QStringLiteral("Port invalide");
    else {
        bindHttp(true);
        return;
    }
    emit changed();
}

void ControlServer::bindHttp(bool first)
{
    QString error;
    const quint16 port = m_systemPorts ? 0 : quint16(m_httpPort);
    if (m_http.listen(port, &error)) {
        m_httpRetry.stop();
        m_httpStatus = QStringLiteral("À l'écoute · http://%1:%2").arg(localAddress()).arg(m_http.port());
        if (!first)
            qInfo("contrôle HTTP : à l'écoute sur le port %d", int(m_http.port()));
        emit changed();
        return;
    }
    // Another program, or this one's previous run, may still hold the port:
    // tried again until it is free, and said once.
    const QString status =
        m_http.addressInUse() ? QStringLiteral("Port %1 occupé").arg(m_httpPort) : QStringLiteral("Erreur : ") + error;
    if (first)
        qWarning("contrôle HTTP : %s, nouvel essai toutes les %d s", qPrintable(status), HttpRetryMs / 1000);
    m_httpStatus = status + QStringLiteral(" · nouvel essai toutes les %1 s").arg(HttpRetryMs / 1000);
    m_httpRetry.start();
    if (first)
        emit changed();
}
