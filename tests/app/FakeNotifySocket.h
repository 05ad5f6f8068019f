#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QTemporaryDir>

// The socket systemd gives a Type=notify service, played by a test: a Unix
// datagram socket bound in a folder of its own, named in NOTIFY_SOCKET.
class FakeNotifySocket
{
public:
    FakeNotifySocket();
    ~FakeNotifySocket();
    FakeNotifySocket(const FakeNotifySocket &) = delete;
    FakeNotifySocket &operator=(const FakeNotifySocket &) = delete;

    bool isValid() const { return m_fd >= 0; }
    /// The value for NOTIFY_SOCKET.
    QString path() const { return m_path; }

    /// Every notification queued so far, read without waiting; also kept in all().
    QByteArrayList take();
    /// Everything received since the start (take() reads it in).
    const QByteArrayList &all() const { return m_all; }
    /// How many received notifications are exactly `state`, after reading what is queued.
    int count(const QByteArray &state);

private:
    QTemporaryDir m_dir;
    QString m_path;
    int m_fd = -1;
    QByteArrayList m_all;
};
