#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A halvaro-probe child process: a sender in another process for the
// cross-process tests, or a watcher whose lines the test reads.
class ProbeProcess
{
public:
    ProbeProcess() = default;
    ~ProbeProcess();
    ProbeProcess(const ProbeProcess &) = delete;
    ProbeProcess &operator=(const ProbeProcess &) = delete;

    // Starts `--send name` with the extra arguments and waits for it to publish;
    // returns the full source name it published, or empty on failure.
    QString startSender(const QString &name, const QStringList &extra = {},
                        const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
    // Runs the probe to its end and returns its exit code; output in `output`.
    static int run(const QStringList &arguments, QByteArray &output, int timeoutMs = 30000,
                   const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

    void kill();      // SIGKILL: the runtime gets no chance to clean up
    void terminate(); // SIGTERM: the probe destroys its sender and exits
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }

    static QString program();

private:
    QProcess m_process;
};
