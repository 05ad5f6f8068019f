#pragma once

#include "TslMessage.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUdpSocket>

#include <functional>

// One UDP socket taking TSL UMD datagrams of one version. A flood is read in
// short slices, each slice's updates handed over at once, so that the event
// loop keeps turning; what is not read yet waits in the system's buffer.
class TslUdpReceiver : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const QList<TslMessage> &)>;

    /// `version`: 31 or 50.
    TslUdpReceiver(int version, Handler handler, QObject *parent = nullptr);

    /// Binds to `port` on every IPv4 interface (0: a port the system picks);
    /// on failure `error` gets the system's reason.
    bool listen(quint16 port, QString *error);
    void close();
    quint16 port() const { return m_udp.localPort(); }

private:
    void read();

    const int m_version;
    Handler m_handler;
    QTimer m_resume;
    QUdpSocket m_udp;
};
