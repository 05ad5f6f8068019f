#pragma once

#include "TslMessage.h"
#include "TslStreamDecoder.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

class QTcpSocket;

// A TCP listener for TSL UMD 5.0 streams (DLE/STX framing). Each connection
// has its own decoder, holding at most one packet; a connection whose stream
// is beyond repair is dropped. Reading goes in short slices, as on UDP.
class TslTcpReceiver : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const QList<TslMessage> &)>;

    /// Connections served at once; a further one takes the place of the
    /// oldest that has never sent anything, or else of the one silent longest
    /// (a switcher that reconnects must get in, one that speaks must stay).
    static constexpr int MaxConnections = 8;
    /// What Qt buffers per connection before reading stops until we catch up.
    static constexpr qint64 ReadBufferBytes = 16 * 1024;

    explicit TslTcpReceiver(Handler handler, QObject *parent = nullptr);
    ~TslTcpReceiver() override;

    bool listen(quint16 port, QString *error);
    /// Stops listening and drops every connection.
    void close();
    quint16 port() const { return m_server.serverPort(); }
    int connectionCount() const { return int(m_connections.size()); }

signals:
    void connectionsChanged();

private:
    void accept();
    void read();
    void drop(QTcpSocket *socket);

    Handler m_handler;
    struct Connection
    {
        std::unique_ptr<TslStreamDecoder> decoder;
        quint64 lastHeard = 0; // m_ticks when it last sent something, or arrived
        bool spoken = false;    // it has sent something
    };
    std::map<QTcpSocket *, Connection> m_connections;
    quint64 m_ticks = 0;
    QTimer m_resume;
    QTcpServer m_server;
};
