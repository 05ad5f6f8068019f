#include "NetworkLab.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The holder of a host's namespaces: private /run, /tmp and avahi service
// folder, loopback up, no IPv6 (mDNS and the transport here speak IPv4).
// The folders of HLR_LAB_KEEP (one per line: the build tree, and the source
// tree when the caller names it) that lie under /tmp or /run (a clone in a
// temporary folder) are bound back over the private mounts, so that the lab's
// hosts still find the programs and the files the tests read.
const char kHolderScript[] =
    "n=0\n"
    "while IFS= read -r keep; do case \"$keep\" in /tmp/*|/run/*) ;; *) continue ;; esac\n"
    "  mkdir -p /dev/shm/.hlr-keep-$$-$n && mount --bind \"$keep\" /dev/shm/.hlr-keep-$$-$n || exit 1\n"
    "  printf '%s\\n' \"$keep\" >> /dev/shm/.hlr-keep-$$.list; n=$((n + 1))\n"
    "done <<EOF\n$HLR_LAB_KEEP\nEOF\n"
    "mount -t tmpfs hlr /run && mount -t tmpfs hlr /tmp || exit 1\n"
    "n=0\n"
    "[ -f /dev/shm/.hlr-keep-$$.list ] && while IFS= read -r keep; do\n"
    "  mkdir -p \"$keep\" && mount --bind /dev/shm/.hlr-keep-$$-$n \"$keep\" || exit 1\n"
    "  umount /dev/shm/.hlr-keep-$$-$n; rmdir /dev/shm/.hlr-keep-$$-$n 2>/dev/null; n=$((n + 1))\n"
    "done < /dev/shm/.hlr-keep-$$.list\n"
    "rm -f /dev/shm/.hlr-keep-$$.list\n"
    "[ -d /etc/avahi/services ] && mount -t tmpfs hlr /etc/avahi/services\n"
    "mount -t sysfs hlr /sys 2>/dev/null\n"
    "mkdir -p /run/dbus /run/avahi-daemon\n"
    "ip link set lo up || exit 1\n"
    "sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1 2>/dev/null\n"
    "echo ready\n"
    "exec sleep 100000\n";

// A system bus that lets everybody do anything: only the lab's processes see it.
// No service directory: nothing is started on demand, so a stopped
// avahi-daemon stays stopped.
const char kBusConfig[] = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                          " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                          "<busconfig>\n"
                          "  <type>system</type>\n"
                          "  <listen>unix:path=/run/dbus/system_bus_socket</listen>\n"
                          "  <auth>EXTERNAL</auth>\n"
                          "  <policy context=\"default\">\n"
                          "    <allow user=\"*\"/>\n"
                          "    <allow own=\"*\"/>\n"
                          "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                          "    <allow receive_sender=\"*\"/>\n"
                          "  </policy>\n"
                          "</busconfig>\n";

void dieWithParent() { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }

QString findProgram(const QString &name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    return path;
}

// The build tree the lab's programs come from: the parent of HLR_BIN_DIR, or
// of this program's own folder.
QString buildTree()
{
    const QString bin = qEnvironmentVariable("HLR_BIN_DIR", QCoreApplication::applicationDirPath());
    return QDir::cleanPath(QDir(bin).absoluteFilePath(QStringLiteral("..")));
}

} // namespace

QString NetworkLab::unavailableReason()
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root (network and mount namespaces)");
    for (const char *program : {"unshare", "nsenter", "ip", "dbus-daemon", "avahi-daemon", "avahi-publish"})
        if (findProgram(QString::fromLatin1(program)).isEmpty())
            return QStringLiteral("%1 is not installed").arg(QLatin1String(program));
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(findProgram("unshare"), {"--net", "--mount", "--", "true"});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("network namespaces refused: %1").arg(QString::fromLocal8Bit(probe.readAll()).trimmed());
    return {};
}

NetworkLab::NetworkLab(int hostCount)
    // Interface names are at most 15 bytes: "hd" + PID + a letter and a digit.
    : m_prefix(QStringLiteral("hd%1").arg(QCoreApplication::applicationPid()))
{
    const QString reason = unavailableReason();
    if (!reason.isEmpty()) {
        m_error = reason;
        return;
    }
    if (!build(hostCount))
        m_hosts.clear();
}

NetworkLab::~NetworkLab()
{
    // The newest first; the holders last, which takes the namespaces along.
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
        (*it)->kill();
        (*it)->waitForFinished(3000);
    }
    m_processes.clear();
    for (auto &host : m_hosts) {
        host.holder->kill();
        host.holder->waitForFinished(3000);
    }
    if (m_switch) {
        m_switch->kill();
        m_switch->waitForFinished(3000);
    }
}

void NetworkLab::fail(const QString &why)
{
    if (m_error.isEmpty())
        m_error = why;
}

std::unique_ptr<QProcess> NetworkLab::startHolder()
{
    auto holder = std::make_unique<QProcess>();
    holder->setChildProcessModifier(dieWithParent);
    holder->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The caller's own folders first (the source tree), the build tree after:
    // a build tree inside the source tree is bound again over its own copy.
    const QString callerKeeps = qEnvironmentVariable("HLR_LAB_KEEP");
    env.insert("HLR_LAB_KEEP", (callerKeeps.isEmpty() ? QString() : callerKeeps + QLatin1Char('\n')) + buildTree());
    holder->setProcessEnvironment(env);
    holder->start(findProgram("unshare"), {"--net", "--mount", "--propagation", "private", "--", "sh", "-c",
                                           QString::fromLatin1(kHolderScript)});
    const QDeadlineTimer deadline(10000);
    while (!holder->canReadLine() && holder->state() != QProcess::NotRunning && !deadline.hasExpired())
        holder->waitForReadyRead(int(deadline.remainingTime()));
    if (holder->readLine().trimmed() != "ready")
        return nullptr;
    return holder;
}

bool NetworkLab::runIn(qint64 holderPid, const QStringList &command, QByteArray *output, const QByteArray &input)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments;
    if (holderPid > 0)
        arguments << "-t" << QString::number(holderPid) << "-m"
                  << "-n"
                  << "--";
    arguments << command;
    if (holderPid > 0)
        process.start(findProgram("nsenter"), arguments);
    else
        process.start(findProgram(command.first()), command.mid(1));
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    const bool done = process.waitForFinished(20000);
    const QByteArray text = process.readAll();
    if (output)
        *output = text;
    if (!done || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        fail(QStringLiteral("%1: %2").arg(command.join(' '), QString::fromLocal8Bit(text).trimmed()));
        return false;
    }
    return true;
}

bool NetworkLab::build(int hostCount)
{
    m_switch = startHolder();
    if (!m_switch) {
        fail(QStringLiteral("could not create the switch's namespaces"));
        return false;
    }
    const qint64 sw = m_switch->processId();
    const QString bridge = m_prefix + QStringLiteral("br");
    if (!runIn(sw, {"ip", "link", "add", bridge, "type", "bridge"}) || !runIn(sw, {"ip", "link", "set", bridge, "up"}))
        return false;
    for (int i = 0; i < hostCount; ++i) {
        Host host;
        host.holder = startHolder();
        if (!host.holder) {
            fail(QStringLiteral("could not create the namespaces of host %1").arg(i));
            return false;
        }
        const qint64 pid = host.holder->processId();
        m_hosts.push_back(std::move(host));
        const QString port = m_prefix + QStringLiteral("s%1").arg(i);
        // Both ends are created inside their namespaces, never in the machine's own.
        if (!runIn(0, {"ip", "link", "add", device(i), "netns", QString::number(pid), "type", "veth", "peer", "name",
                       port, "netns", QString::number(sw)})
            || !runIn(sw, {"ip", "link", "set", port, "master", bridge})
            || !runIn(sw, {"ip", "link", "set", port, "up"})
            || !runIn(pid, {"ip", "addr", "add", address(i) + "/24", "dev", device(i)})
            || !runIn(pid, {"ip", "link", "set", device(i), "up"}))
            return false;
    }
    return true;
}

QString NetworkLab::address(int host) const { return QStringLiteral("10.77.0.%1").arg(host + 1); }

QString NetworkLab::machine(int host) const { return QStringLiteral("HOST") + QChar('A' + host); }

QString NetworkLab::device(int host) const { return m_prefix + QStringLiteral("h%1").arg(host); }

bool NetworkLab::setPlugged(int host, bool plugged)
{
    if (!m_switch || host < 0 || host >= hostCount())
        return false;
    // Off the bridge, its link stays up: a host whose link goes down notices,
    // and may say goodbye first.
    const QString port = m_prefix + QStringLiteral("s%1").arg(host);
    return runIn(m_switch->processId(), plugged ? QStringList{"ip", "link", "set", port, "master", m_prefix + "br"}
                                                : QStringList{"ip", "link", "set", port, "nomaster"});
}

QProcessEnvironment NetworkLab::environment(int host) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("HLR_NDI_LOOPBACK");
    env.remove("XDG_RUNTIME_DIR");
    env.remove("DBUS_SYSTEM_BUS_ADDRESS");
    env.insert("HLR_NDI_MACHINE", machine(host));
    // The host's own /tmp: settings and same-host discovery stay in the host.
    env.insert("HOME", "/tmp");
    env.insert("XDG_CONFIG_HOME", "/tmp/config");
    env.insert("XDG_DATA_HOME", "/tmp/data");
    env.insert("XDG_CACHE_HOME", "/tmp/cache");
    return env;
}

QProcess *NetworkLab::startIn(qint64 holderPid, const QString &program, const QStringList &arguments,
                              const QProcessEnvironment &env, QProcess::ProcessChannelMode mode)
{
    auto process = std::make_unique<QProcess>();
    process->setChildProcessModifier(dieWithParent);
    process->setProcessChannelMode(mode);
    process->setProcessEnvironment(env);
    process->start(findProgram("nsenter"),
                   QStringList{"-t", QString::number(holderPid), "-m", "-n", "--", program} + arguments);
    process->waitForStarted();
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

QProcess *NetworkLab::start(int host, const QString &program, const QStringList &arguments,
                            const QProcessEnvironment &env, QProcess::ProcessChannelMode mode)
{
    return startIn(m_hosts.at(host).holder->processId(), program, arguments, env, mode);
}

int NetworkLab::run(int host, const QString &program, const QStringList &arguments, QByteArray *output, int timeoutMs,
                    const QProcessEnvironment &env)
{
    QProcess *process = start(host, program, arguments, env.isEmpty() ? environment(host) : env);
    const bool done = process->waitForFinished(timeoutMs);
    if (output)
        *output = process->readAllStandardOutput() + process->readAllStandardError();
    if (!done)
        return -1;
    return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
}

bool NetworkLab::writeFile(int host, const QString &path, const QByteArray &data)
{
    return runIn(m_hosts.at(host).holder->processId(),
                 {"sh", "-c", "mkdir -p \"$(dirname \"$0\")\" && cat > \"$0\"", path}, nullptr,
                 data.isEmpty() ? QByteArray("\n") : data);
}

bool NetworkLab::startBus(int host)
{
    Host &h = m_hosts.at(host);
    if (h.bus && h.bus->state() == QProcess::Running)
        return true;
    if (!writeFile(host, "/run/hlr-bus.conf", kBusConfig))
        return false;
    const qint64 pid = h.holder->processId();
    h.bus =
        startIn(pid, "dbus-daemon", {"--config-file=/run/hlr-bus.conf", "--nofork", "--nopidfile", "--print-address"},
                environment(host), QProcess::ForwardedErrorChannel);
    // It prints its address once it listens.
    if (!h.bus->waitForReadyRead(10000)) {
        fail(QStringLiteral("the D-Bus daemon of host %1 did not start").arg(host));
        return false;
    }
    return true;
}

bool NetworkLab::startAvahi(int host)
{
    Host &h = m_hosts.at(host);
    if (avahiRunning(host))
        return true;
    const QByteArray config = "[server]\n"
                              "host-name=hlr-host-"
                              + QByteArray(1, char('a' + host))
                              + "\n"
                                "use-ipv4=yes\nuse-ipv6=no\n"
                                "allow-interfaces="
                              + device(host).toLatin1()
                              + "\n"
                                "enable-dbus=yes\n"
                                "[wide-area]\nenable-wide-area=no\n"
                                "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
    if (!startBus(host) || !writeFile(host, "/run/hlr-avahi.conf", config))
        return false;
    const qint64 pid = h.holder->processId();
    h.avahi = startIn(pid, "sh",
                      {"-c", "exec avahi-daemon -f /run/hlr-avahi.conf --no-drop-root --no-chroot --no-rlimits "
                             "--no-proc-title >/run/avahi.log 2>&1"},
                      environment(host), QProcess::ForwardedChannels);
    // Ready once it has registered its host name on the link.
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired() && h.avahi->state() == QProcess::Running) {
        QByteArray log;
        runIn(pid, {"sh", "-c", "cat /run/avahi.log 2>/dev/null; true"}, &log);
        if (log.contains("Server startup complete"))
            return true;
        QThread::msleep(50);
    }
    QByteArray log;
    runIn(pid, {"sh", "-c", "cat /run/avahi.log 2>/dev/null; true"}, &log);
    fail(QStringLiteral("the avahi-daemon of host %1 did not start: %2").arg(host).arg(QString::fromLocal8Bit(log)));
    return false;
}

void NetworkLab::stopAvahi(int host)
{
    Host &h = m_hosts.at(host);
    if (!h.avahi)
        return;
    h.avahi->terminate();
    if (!h.avahi->waitForFinished(5000)) {
        h.avahi->kill();
        h.avahi->waitForFinished(3000);
    }
    h.avahi = nullptr;
}

bool NetworkLab::avahiRunning(int host) const
{
    const Host &h = m_hosts.at(host);
    return h.avahi && h.avahi->state() == QProcess::Running;
}
