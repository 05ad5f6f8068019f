#pragma once

#include "TslMessage.h"
#include "TslTcpReceiver.h"
#include "TslUdpReceiver.h"

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>

// Tally and labels from the vision mixer over TSL UMD: version 3.1 over UDP,
// version 5.0 over UDP and over TCP. Each is off until switched on; only what
// arrives on a port the user switched on is read. Settings under tally/.
class TallyListener : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Créé par App")

    Q_PROPERTY(bool tsl31Enabled READ tsl31Enabled WRITE setTsl31Enabled NOTIFY changed)
    Q_PROPERTY(int tsl31Port READ tsl31Port WRITE setTsl31Port NOTIFY changed)
    Q_PROPERTY(bool tsl5UdpEnabled READ tsl5UdpEnabled WRITE setTsl5UdpEnabled NOTIFY changed)
    Q_PROPERTY(int tsl5UdpPort READ tsl5UdpPort WRITE setTsl5UdpPort NOTIFY changed)
    Q_PROPERTY(bool tsl5TcpEnabled READ tsl5TcpEnabled WRITE setTsl5TcpEnabled NOTIFY changed)
    Q_PROPERTY(int tsl5TcpPort READ tsl5TcpPort WRITE setTsl5TcpPort NOTIFY changed)
    /// The 5.0 screen this multiviewer answers to, 0-65534.
    Q_PROPERTY(int screen READ screen WRITE setScreen NOTIFY changed)
    /// Take 5.0 messages for every screen, not only `screen`.
    Q_PROPERTY(bool anyScreen READ anyScreen WRITE setAnyScreen NOTIFY changed)
    Q_PROPERTY(QString tsl31Status READ tsl31Status NOTIFY changed)
    Q_PROPERTY(QString tsl5UdpStatus READ tsl5UdpStatus NOTIFY changed)
    Q_PROPERTY(QString tsl5TcpStatus READ tsl5TcpStatus NOTIFY changed)

public:
    static constexpr int DefaultTsl31Port = 5727;
    static constexpr int DefaultTsl5Port = 5728;

    explicit TallyListener(QObject *parent = nullptr);

    bool tsl31Enabled() const { return m_tsl31.enabled; }
    void setTsl31Enabled(bool on);
    int tsl31Port() const { return m_tsl31.port; }
    void setTsl31Port(int port);
    bool tsl5UdpEnabled() const { return m_tsl5Udp.enabled; }
    void setTsl5UdpEnabled(bool on);
    int tsl5UdpPort() const { return m_tsl5Udp.port; }
    void setTsl5UdpPort(int port);
    bool tsl5TcpEnabled() const { return m_tsl5Tcp.enabled; }
    void setTsl5TcpEnabled(bool on);
    int tsl5TcpPort() const { return m_tsl5Tcp.port; }
    void setTsl5TcpPort(int port);
    int screen() const { return m_screen; }
    void setScreen(int screen);
    bool anyScreen() const { return m_anyScreen; }
    void setAnyScreen(bool on);
    QString tsl31Status() const { return m_tsl31.status; }
    QString tsl5UdpStatus() const { return m_tsl5Udp.status; }
    QString tsl5TcpStatus() const { return m_tsl5Tcp.status; }

    /// Whether a message is meant for the display with this TSL index here.
    bool addresses(const TslMessage &message, int displayIndex) const
    {
        return message.addresses(displayIndex, m_screen, m_anyScreen);
    }

    /// Tests: listen on ports the system picks (the configured ones must still
    /// be valid). Takes effect at the next restart.
    void useSystemChosenPorts(bool on) { m_systemPorts = on; }
    quint16 tsl31BoundPort() const { return m_udp31.port(); }
    quint16 tsl5UdpBoundPort() const { return m_udp5.port(); }
    quint16 tsl5TcpBoundPort() const { return m_tcp5.port(); }
    void restartAll();

signals:
    void changed();
    /// The display updates of one slice of input, in arrival order.
    void received(const QList<TslMessage> &messages);

private:
    struct Transport
    {
        const char *key; // settings key stem: tally/<key>On, tally/<key>Port
        bool enabled = false;
        int port = 0;
        QString status = QStringLiteral("Arrêté");
    };
    void load(Transport &t, int defaultPort);
    void setEnabled(Transport &t, bool on);
    void setPort(Transport &t, int port);
    void restart(Transport &t);
    QString listenStatus(Transport &t);
    void updateTcpStatus();

    Transport m_tsl31{"tsl31"};
    Transport m_tsl5Udp{"tsl5Udp"};
    Transport m_tsl5Tcp{"tsl5Tcp"};
    int m_screen = 0;
    bool m_anyScreen = false;
    bool m_systemPorts = false;
    TslUdpReceiver m_udp31;
    TslUdpReceiver m_udp5;
    TslTcpReceiver m_tcp5;
};
