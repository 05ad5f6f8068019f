#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUdpSocket>

#include "control/OscParser.h"

#include <functional>

// The OSC transport: one UDP socket whose datagrams are decoded into messages
// and handed, one by one, to the command runner. A burst is worked through in
// short slices so that the event loop keeps turning.
class OscListener : public QObject
{
    Q_OBJECT

public:
    /// Runs one decoded message (the listener never interprets it); `sender`
    /// is the address and port it came from ("192.0.2.7:53000").
    using Runner = std::function<void(const osc::OscMessage &message, const QString &sender)>;

    explicit OscListener(Runner runner, QObject *parent = nullptr);

    /// Binds to `port` on every IPv4 interface (0: a port the system picks);
    /// on failure `error` gets the system's reason.
    bool listen(quint16 port, QString *error);
    /// Unbinds and forgets any message not yet run.
    void close();
    quint16 port() const { return m_udp.localPort(); }

private:
    void read();

    Runner m_runner;
    // Messages of a datagram already decoded and not yet run, and its sender.
    QList<osc::OscMessage> m_pending;
    QString m_pendingSender;
    QTimer m_resume;
    QUdpSocket m_udp;
};
