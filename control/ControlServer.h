#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>
#include <QUdpSocket>
#include <QVariantMap>

#include "control/OscParser.h"

class QTcpSocket;
class RouterEngine;
class RouterOutput;

// Remote control of the NDI router: one command interpreter (`execute`) fed by
// two transports, OSC over UDP and a small HTTP API answering in JSON. Both
// transports are off until switched on, and neither authenticates its clients.
class ControlServer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Créé par App")

    Q_PROPERTY(bool oscEnabled READ oscEnabled WRITE setOscEnabled NOTIFY changed)
    Q_PROPERTY(int oscPort READ oscPort WRITE setOscPort NOTIFY changed)
    Q_PROPERTY(bool httpEnabled READ httpEnabled WRITE setHttpEnabled NOTIFY changed)
    Q_PROPERTY(int httpPort READ httpPort WRITE setHttpPort NOTIFY changed)
    Q_PROPERTY(QString oscStatus READ oscStatus NOTIFY changed)
    Q_PROPERTY(QString httpStatus READ httpStatus NOTIFY changed)
    Q_PROPERTY(QString lastEvent READ lastEvent NOTIFY changed)

public:
    using Params = QMap<QString, QString>;

    /// Longest request head read from a connection; a longer first piece is refused.
    static constexpr qsizetype MaxRequestBytes = 8 * 1024;
    /// A connection that sends nothing for this long is closed.
    static constexpr int IdleTimeoutMs = 10000;
    /// How long an answered connection may stay open before it is cut.
    static constexpr int LingerMs = 2000;
    /// Connections served at once; a further one is closed as it arrives.
    static constexpr int MaxConnections = 64;

    explicit ControlServer(RouterEngine *router, QObject *parent = nullptr);
    ~ControlServer() override;

    bool oscEnabled() const { return m_oscEnabled; }
    void setOscEnabled(bool on);
    int oscPort() const { return m_oscPort; }
    void setOscPort(int port);
    bool httpEnabled() const { return m_httpEnabled; }
    void setHttpEnabled(bool on);
    int httpPort() const { return m_httpPort; }
    void setHttpPort(int port);
    QString oscStatus() const { return m_oscStatus; }
    QString httpStatus() const { return m_httpStatus; }
    QString lastEvent() const { return m_lastEvent; }

    /// Runs one remote command; the reply always carries "ok", and "error" when it fails.
    QVariantMap execute(const QString &command, const Params &params);
    /// The router input a remote user means by `text`; empty for "no source".
    QString resolveSource(const QString &text, bool *ok) const;
    /// The whole router as a remote client sees it.
    QVariantMap state() const;

    void restartOsc();
    void restartHttp();
    /// The first non-loopback IPv4 address of the machine, or "localhost".
    QString localAddress() const;

    /// Tests: listen on ports the system picks rather than the configured ones
    /// (which must still be valid). Takes effect at the next restart.
    void useSystemChosenPorts(bool on) { m_systemPorts = on; }
    quint16 oscBoundPort() const { return m_udp.localPort(); }
    quint16 httpBoundPort() const { return m_tcp.serverPort(); }

signals:
    void changed();

private:
    void readOsc();
    void runOscMessage(const osc::OscMessage &message);
    void acceptHttp();
    void takeRequest(QTcpSocket *socket);
    void serveQueued();
    void serveHttp(QTcpSocket *socket, const QByteArray &bytes);
    void answer(QTcpSocket *socket, const QByteArray &bytes);
    void record(const QString &request, const QVariantMap &reply);
    RouterOutput *selectedOutput(const Params &params) const;
    QVariantMap viewerState() const;
    QVariantList sceneList() const;
    QStringList allowedHosts() const;

    RouterEngine *m_router;
    bool m_oscEnabled = false;
    int m_oscPort = 9000;
    bool m_httpEnabled = false;
    int m_httpPort = 8081;
    QString m_oscStatus = QStringLiteral("Arrêté");
    QString m_httpStatus = QStringLiteral("Arrêté");
    QString m_lastEvent;
    QStringList m_httpHosts;
    bool m_systemPorts = false;
    // Messages of a datagram already decoded and not yet run: a burst is worked
    // through in short slices so the event loop keeps turning.
    QList<osc::OscMessage> m_oscPending;
    QTimer m_oscResume;
    // Requests read from their connections and not yet served, oldest first:
    // at most one per connection, each at most MaxRequestBytes.
    struct PendingRequest
    {
        QPointer<QTcpSocket> socket;
        QByteArray bytes;
    };
    QList<PendingRequest> m_httpPending;
    QTimer m_httpResume;
    // Declared before the listeners: connections count themselves out as the
    // TCP server deletes them.
    int m_httpConnections = 0;
    QUdpSocket m_udp;
    QTcpServer m_tcp;
};
