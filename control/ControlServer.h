#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include "control/CommandInterpreter.h"
#include "control/HttpListener.h"
#include "control/KeyDigest.h"
#include "control/OscListener.h"
#include "control/ThumbnailService.h"

class RouterEngine;

// Remote control of the NDI router: one command interpreter fed by two
// transports, OSC over UDP and a small HTTP API answering in JSON. This object
// owns the three, their settings and the state texts the control popup shows.
// Both transports are off until switched on; HTTP clients may be asked for a key.
class ControlServer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Créé par App")

    Q_PROPERTY(bool oscEnabled READ oscEnabled WRITE setOscEnabled NOTIFY changed)
    Q_PROPERTY(int oscPort READ oscPort WRITE setOscPort NOTIFY changed)
    Q_PROPERTY(bool httpEnabled READ httpEnabled WRITE setHttpEnabled NOTIFY changed)
    Q_PROPERTY(int httpPort READ httpPort WRITE setHttpPort NOTIFY changed)
    /// HTTP clients must present a key; false: the API is open to anyone who
    /// reaches it. The key itself is never kept, only its digest.
    Q_PROPERTY(bool httpKeySet READ httpKeySet NOTIFY changed)
    Q_PROPERTY(QString oscStatus READ oscStatus NOTIFY changed)
    Q_PROPERTY(QString httpStatus READ httpStatus NOTIFY changed)
    Q_PROPERTY(QString lastEvent READ lastEvent NOTIFY changed)

public:
    using Params = CommandInterpreter::Params;

    static constexpr qsizetype MaxRequestBytes = HttpListener::MaxRequestBytes;
    static constexpr int HeadTimeoutMs = HttpListener::HeadTimeoutMs;
    static constexpr int LingerMs = HttpListener::LingerMs;
    static constexpr int MaxConnections = HttpListener::MaxConnections;
    static constexpr int MaxConnectionsPerAddress = HttpListener::MaxConnectionsPerAddress;
    /// How often an HTTP port that could not be bound is tried again.
    static constexpr int HttpRetryMs = 3000;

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
    bool httpKeySet() const { return m_httpKey.isSet(); }
    /// Sets the key HTTP clients must present (spaces around it dropped);
    /// empty: none is asked for.
    Q_INVOKABLE void setHttpKey(const QString &key);
    QString oscStatus() const { return m_oscStatus; }
    QString httpStatus() const { return m_httpStatus; }
    QString lastEvent() const { return m_lastEvent; }

    /// The pictures of GET /api/thumb; the application gives it the wall's tiles.
    ThumbnailService &thumbnails() { return m_thumbs; }
    /// The command table both transports use; commands may be added to it.
    CommandInterpreter &commands() { return m_commands; }
    /// Runs one remote command; the reply always carries "ok", and "error" when it fails.
    /// `caller` is who sent it, as the log shows it.
    QVariantMap execute(const QString &command, const Params &params, const QString &caller = QString(),
                        const QByteArray &body = QByteArray())
    {
        return m_commands.execute(command, params, caller, body);
    }
    /// The router input a remote user means by `text`; empty for "no source".
    QString resolveSource(const QString &text, bool *ok) const { return m_commands.resolveSource(text, ok); }
    /// The whole router as a remote client sees it.
    QVariantMap state() const { return m_commands.state(); }

    void restartOsc();
    void restartHttp();
    /// The first non-loopback IPv4 address of the machine, or "localhost".
    QString localAddress() const;

    /// Tests: listen on ports the system picks rather than the configured ones
    /// (which must still be valid). Takes effect at the next restart.
    void useSystemChosenPorts(bool on) { m_systemPorts = on; }
    quint16 oscBoundPort() const { return m_osc.port(); }
    quint16 httpBoundPort() const { return m_http.port(); }
    /// Tests: hold connections without a head for longer than users may.
    void setHeadTimeoutMs(int ms) { m_http.setHeadTimeoutMs(ms); }

signals:
    void changed();

private:
    void record(const QString &request, const QVariantMap &reply);
    void bindHttp(bool first);
    static KeyDigest readKey();

    bool m_oscEnabled = false;
    int m_oscPort = 9000;
    bool m_httpEnabled = false;
    int m_httpPort = 8081;
    KeyDigest m_httpKey;
    QString m_oscStatus = QStringLiteral("Arrêté");
    QString m_httpStatus = QStringLiteral("Arrêté");
    QString m_lastEvent;
    bool m_systemPorts = false;
    // Declared before the listeners, which run its commands until they go.
    CommandInterpreter m_commands;
    ThumbnailService m_thumbs;
    OscListener m_osc;
    HttpListener m_http;
    QTimer m_httpRetry;
};
