#include "ServiceNotifier.h"

#include "app/AppLog.h"

#include <QtDebug>

#include <cstdint>
#include <cstdlib>
#include <systemd/sd-daemon.h>

ServiceNotifier::ServiceNotifier(QObject *parent)
    : QObject(parent)
{
    const char *socket = std::getenv("NOTIFY_SOCKET");
    m_active = socket != nullptr && *socket != '\0';
    m_watchdog.setTimerType(Qt::PreciseTimer);
    m_watchdog.setInterval(0);
    uint64_t usec = 0;
    // Positive only when WATCHDOG_USEC is set and WATCHDOG_PID, if set, names this process.
    if (m_active && sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        // Fed at half the time-out, as systemd advises; at least once a millisecond's worth.
        const uint64_t ms = usec / 2000;
        m_watchdog.setInterval(int(ms < 1 ? 1 : (ms > INT32_MAX ? INT32_MAX : ms)));
    }
    connect(&m_watchdog, &QTimer::timeout, this, [this] { send("WATCHDOG=1"); });
}

namespace {

// Each line of a notification is one assignment: a status never adds another.
QByteArray oneLine(const QString &text)
{
    QByteArray line = text.toUtf8();
    line.replace('\n', ' ');
    line.replace('\r', ' ');
    return line;
}

} // namespace

void ServiceNotifier::ready(const QString &status)
{
    if (!m_active)
        return;
    send("READY=1\nSTATUS=" + oneLine(status));
    if (m_watchdog.interval() > 0)
        m_watchdog.start();
}

void ServiceNotifier::status(const QString &status)
{
    if (m_active)
        send("STATUS=" + oneLine(status));
}

void ServiceNotifier::stopping()
{
    m_watchdog.stop();
    if (m_active)
        send("STOPPING=1");
}

void ServiceNotifier::send(const QByteArray &state)
{
    // A datagram to systemd's socket. A failure is never fatal, and said once
    // until a notification passes again (not at every feeding of the watchdog).
    const int result = sd_notify(0, state.constData());
    if (result < 0 && !m_failing)
        qCWarning(lcApp).noquote() << "notification à systemd impossible :" << qt_error_string(-result);
    m_failing = result < 0;
}
