#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Hosts for tests and benchmarks across machines, on one machine: each host a
// network namespace and a mount namespace of its own (its own /run, /tmp and
// avahi service folder), all joined by a bridge in a namespace of its own, with
// a D-Bus system bus and an avahi-daemon per host when asked for.
//
// Nothing of it touches the machine's own network namespace: interfaces are
// created directly inside the lab's namespaces. The namespaces belong to
// holder processes, so they vanish with them; every process started here dies
// with the thread that started it (also when the test itself is killed).
class NetworkLab
{
public:
    explicit NetworkLab(int hostCount);
    ~NetworkLab();
    NetworkLab(const NetworkLab &) = delete;
    NetworkLab &operator=(const NetworkLab &) = delete;

    // Why no lab can be built on this machine (not root, namespaces refused,
    // a program missing), or empty.
    static QString unavailableReason();

    bool ready() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    int hostCount() const { return int(m_hosts.size()); }

    QString address(int host) const;
    // The machine name the runtime uses in this host: "HOSTA", "HOSTB", ...
    QString machine(int host) const;
    // The host's end of its link (for a queueing discipline).
    QString device(int host) const;
    // Unplugs (or plugs back) the host's cable at the switch: nothing it sends
    // reaches the others any more, and it is told nothing.
    bool setPlugged(int host, bool plugged);

    bool startBus(int host);
    bool startAvahi(int host);
    void stopAvahi(int host);
    bool avahiRunning(int host) const;

    // The environment a process of `host` gets: this process's, with the host's
    // machine name and without the loopback-only switch.
    QProcessEnvironment environment(int host) const;
    // Starts a program inside `host`; the lab owns the process.
    QProcess *start(int host, const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
                    QProcess::ProcessChannelMode mode = QProcess::SeparateChannels);
    QProcess *start(int host, const QString &program, const QStringList &arguments)
    {
        return start(host, program, arguments, environment(host));
    }
    // Runs a program inside `host` to its end; -1 when it did not finish in time.
    int run(int host, const QString &program, const QStringList &arguments, QByteArray *output = nullptr,
            int timeoutMs = 30000, const QProcessEnvironment &env = {});
    bool writeFile(int host, const QString &path, const QByteArray &data);

private:
    struct Host
    {
        std::unique_ptr<QProcess> holder;
        QProcess *bus = nullptr;
        QProcess *avahi = nullptr;
    };
    bool build(int hostCount);
    std::unique_ptr<QProcess> startHolder();
    QProcess *startIn(qint64 holderPid, const QString &program, const QStringList &arguments,
                      const QProcessEnvironment &env, QProcess::ProcessChannelMode mode);
    bool runIn(qint64 holderPid, const QStringList &command, QByteArray *output = nullptr,
               const QByteArray &input = {});
    void fail(const QString &why);

    QString m_prefix;
    QString m_error;
    std::unique_ptr<QProcess> m_switch;
    std::vector<Host> m_hosts;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};
