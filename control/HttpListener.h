#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>
#include <QVariantMap>

#include "control/KeyDigest.h"

#include <functional>

class HttpRequest;
class QTcpSocket;

// The HTTP transport: a TCP listener that reads one request per connection,
// refuses what a foreign page could have sent, hands API paths to the command
// runner and answers in JSON. Every limit on a client lives here.
class HttpListener : public QObject
{
    Q_OBJECT

public:
    using Params = QMap<QString, QString>;
    /// Runs the command of a request under "/api/"; `target` is the request
    /// target as it may be shown (the access key masked), `client` the
    /// client's address, `body` what a POST carried (empty for none).
    using Runner = std::function<QVariantMap(const QString &command, const Params &params, const QByteArray &target,
                                             const QString &client, const QByteArray &body)>;

    /// Hands the whole answer of a deferred command to the connection; any
    /// number of calls on the GUI thread, the first one counts; harmless once
    /// the client or the listener has gone.
    using Reply = std::function<void(const QByteArray &answer)>;
    /// Runs a command under "/api/" whose answer comes later (the pictures);
    /// `client` is the client's address.
    using DeferredRunner = std::function<void(const Params &params, const QString &client, Reply reply)>;

    /// Longest request head (request line and headers); a longer one is refused.
    static constexpr qsizetype MaxRequestBytes = 8 * 1024;
    /// Time a connection has from its opening to send a complete head,
    /// however it trickles in; then it is answered as invalid, or cut if silent.
    static constexpr int HeadTimeoutMs = 3000;
    /// How long an answered connection may stay open before it is cut.
    static constexpr int LingerMs = 2000;
    /// Time a deferred command has to answer before its connection is cut.
    static constexpr int DeferredTimeoutMs = 5000;
    /// Connections served at once; a further one takes the place of the oldest
    /// that has not sent a complete head, from the address holding the most,
    /// or is closed as it arrives when every connection has sent its head.
    static constexpr int MaxConnections = 64;
    /// Connections from one client address at once, so that one client
    /// cannot hold all the others off.
    static constexpr int MaxConnectionsPerAddress = 16;
    /// Longest body of a POST (Content-Length), read only for a command that takes one.
    static constexpr qsizetype MaxBodyBytes = 8 * 1024 * 1024;
    /// Bytes of bodies held at once over every connection; a body beyond is refused.
    static constexpr qsizetype MaxBodyBytesHeld = 2 * MaxBodyBytes;
    /// Time a body has, from the end of its head, to arrive whole.
    static constexpr int BodyTimeoutMs = 30000;

    explicit HttpListener(Runner runner, QObject *parent = nullptr);

    /// Listens on `port` of every interface, IPv4 and IPv6 (0: a port the
    /// system picks); on failure `error` gets the system's reason.
    bool listen(quint16 port, QString *error);
    /// Stops taking connections; those already accepted finish on their own.
    void close();
    quint16 port() const { return m_tcp.serverPort(); }
    /// The last listen() failed because the port is taken.
    bool addressInUse() const { return m_tcp.serverError() == QAbstractSocket::AddressInUseError; }
    /// Tests: a longer head deadline, for connections held open on purpose.
    void setHeadTimeoutMs(int ms) { m_headTimeoutMs = ms; }

    /// Which commands only report; without it every command is guarded.
    void setReadOnly(std::function<bool(const QString &command)> readOnly) { m_readOnly = std::move(readOnly); }
    /// Which commands take a body; without it no body is ever read.
    void setTakesBody(std::function<bool(const QString &command)> takesBody) { m_takesBody = std::move(takesBody); }
    /// Makes `command` (a GET that only reads) answer through `runner`, after
    /// the same checks of key, host and origin as every other command.
    void setDeferred(const QString &command, DeferredRunner runner) { m_deferred.insert(command, std::move(runner)); }
    /// The answer to any path outside the API and the panel.
    void setHelp(std::function<QVariantMap()> help) { m_help = std::move(help); }

    /// The access key every API request must carry, as its digest; none set:
    /// none is asked for.
    void setKey(const KeyDigest &key) { m_key = key; }

    /// Reads again the names of this machine and the settings that widen the
    /// accepted hosts and browser origins.
    void reloadSettings();

private:
    void accept();
    bool evictIdle();
    void readHead(QTcpSocket *socket);
    void headTimedOut(QTcpSocket *socket);
    void stopReading(QTcpSocket *socket);
    void enqueue(QTcpSocket *socket, const QByteArray &head);
    void serveQueued();
    void serve(QTcpSocket *socket, const QByteArray &bytes, const QString &client, const QByteArray &body);
    /// After a complete head: the length of the body to read, 0 for none, -1 to refuse it.
    qsizetype bodyLength(const HttpRequest &request, QString *why) const;
    void readBody(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QByteArray &bytes);
    bool carriesKey(const HttpRequest &request) const;
    /// The commands that only report, which any page may read as it could before.
    bool isReadOnly(const QString &command) const
    {
        return m_deferred.contains(command) || (m_readOnly && m_readOnly(command));
    }

    Runner m_runner;
    std::function<QVariantMap()> m_help;
    QHash<QString, DeferredRunner> m_deferred;
    std::function<bool(const QString &)> m_readOnly;
    std::function<bool(const QString &)> m_takesBody;
    QStringList m_hosts;
    QStringList m_origins;
    KeyDigest m_key;
    int m_headTimeoutMs = HeadTimeoutMs;
    // Requests read from their connections and not yet served, oldest first:
    // at most one per connection, each at most MaxRequestBytes.
    struct PendingRequest
    {
        QPointer<QTcpSocket> socket;
        QByteArray bytes;
        // Kept apart from the socket, which may be gone when the request is served.
        QString client;
        QByteArray body;
    };
    // Each connection sending a body: its head, what has arrived of the body, and its length.
    struct IncomingBody
    {
        QByteArray head;
        QByteArray body;
        qsizetype length = 0;
    };
    QHash<QTcpSocket *, IncomingBody> m_bodies;
    // Bytes of bodies reserved by the connections in m_bodies and the requests in m_pending.
    qsizetype m_bodyBytesHeld = 0;
    QList<PendingRequest> m_pending;
    QTimer m_resume;
    // Declared before the listener: connections count themselves out as the
    // TCP server deletes them.
    int m_connections = 0;
    QHash<QHostAddress, int> m_perAddress;
    // Each connection still sending its head: what has arrived of it, where
    // from, and when the connection arrived (a count of arrivals).
    struct Incoming
    {
        QByteArray head;
        QHostAddress address;
        quint64 arrival = 0;
    };
    QHash<QTcpSocket *, Incoming> m_heads;
    quint64 m_arrivals = 0;
    QTcpServer m_tcp;
};
