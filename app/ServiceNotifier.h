#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// What a service started by systemd with Type=notify says to it: ready once
// the router serves, the watchdog fed from the thread that owns this object
// (the event loop's: a loop that no longer turns stops feeding it, and systemd
// restarts the service), and stopping on the way out. Without NOTIFY_SOCKET in
// the environment nothing is sent.
class ServiceNotifier : public QObject
{
    Q_OBJECT

public:
    explicit ServiceNotifier(QObject *parent = nullptr);

    /// True when systemd listens (NOTIFY_SOCKET is set).
    bool active() const { return m_active; }
    /// The watchdog's feeding interval, half of WATCHDOG_USEC; 0 when no watchdog is asked for.
    int watchdogIntervalMs() const { return m_watchdog.interval(); }

    /// READY=1 with a status line, and the watchdog's feeding from now on.
    void ready(const QString &status);
    /// A new status line, shown by `systemctl status`.
    void status(const QString &status);
    /// STOPPING=1; the watchdog is no longer fed.
    void stopping();

private:
    void send(const QByteArray &state);

    bool m_active = false;
    bool m_failing = false;
    QTimer m_watchdog;
};
