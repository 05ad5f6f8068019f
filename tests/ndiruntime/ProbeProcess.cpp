/*
 * Runs the probe program either as a long-lived sender, held in a member process, or as a one-off
 * command with its own process. A sender counts as started only when it prints its ready line,
 * from which the source name is taken.
 */
#include "ProbeProcess.h"

#include "TestEnvironment.h"

#include <QDir>

ProbeProcess::~ProbeProcess()
{
    // A clean end takes the sender's discovery entry along.
    if (running()) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QString ProbeProcess::program() { return QDir(hlr::test::binDir()).filePath(QStringLiteral("halvaro-probe")); }

QString ProbeProcess::startSender(const QString &name, const QStringList &extra, const QProcessEnvironment &env)
{
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program(), QStringList{QStringLiteral("--send"), name} + extra);
    if (!m_process.waitForStarted(10000))
        return {};
    const QByteArray prefix = "ready source=";
    // Each wait allows 20 seconds afresh. The canReadLine() check still handles lines already
    // buffered when the wait fails, for example because the process ended.
    while (m_process.waitForReadyRead(20000) || m_process.canReadLine()) {
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            if (line.startsWith(prefix))
                return QString::fromUtf8(line.mid(prefix.size()));
        }
    }
    return {};
}

int ProbeProcess::run(const QStringList &arguments, QByteArray &output, int timeoutMs, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program(), arguments);
    // Also reached when the program could not start; output is then left as the caller passed it.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    output = process.readAllStandardOutput();
    // An exit code means nothing after a crash, so that gives -1 too.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void ProbeProcess::kill()
{
    m_process.kill();
    m_process.waitForFinished(5000);
}

void ProbeProcess::terminate()
{
    m_process.terminate();
    m_process.waitForFinished(5000);
}
