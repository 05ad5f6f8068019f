#pragma once

#include "threads/LoopThread.h"

#include <QImage>
#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <atomic>
#include <cstdint>
#include <string>

// One published test pattern: bars, grid, ramp, flat field or radio clock with
// line-up marks (timecode, a bar crossing once a second, a white flash and a
// 2 kHz beep on the first frame of every second, a steady 1 kHz tone).
// Pattern and tone follow changes at the next frame; name, resolution, rate
// and logos are fixed for a run.
class PatternGenerator : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Créé par App")

    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    /// A patterns::Kind.
    Q_PROPERTY(int pattern READ pattern WRITE setPattern NOTIFY changed)
    /// An index into formats::resolutionTable.
    Q_PROPERTY(int resolution READ resolution WRITE setResolution NOTIFY changed)
    /// An index into formats::rateTable.
    Q_PROPERTY(int rate READ rate WRITE setRate NOTIFY changed)
    Q_PROPERTY(bool tone READ tone WRITE setTone NOTIFY changed)
    Q_PROPERTY(bool showLogos READ showLogos WRITE setShowLogos NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    /// Why the last start published nothing ("Nom déjà utilisé sur le réseau"),
    /// or empty.
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)

public:
    explicit PatternGenerator(const QString &name, QObject *parent = nullptr);
    ~PatternGenerator() override;

    QString name() const { return m_name; }
    void setName(const QString &value);
    int pattern() const { return m_pattern.load(); }
    void setPattern(int value);
    int resolution() const { return m_resolution; }
    void setResolution(int value);
    int rate() const { return m_rate; }
    void setRate(int value);
    bool tone() const { return m_tone.load(); }
    void setTone(bool on);
    bool showLogos() const { return m_showLogos; }
    void setShowLogos(bool on);
    bool running() const { return m_running; }
    QString problem() const { return m_problem; }

    /// Publishes until stop(); does nothing while running.
    void start(const QImage &companyLogo, const QImage &clientLogo);
    /// Asks the loop to end and returns at once; the next start or the
    /// destructor joins it.
    Q_INVOKABLE void stop();

    /// The name of the loop's thread ("hlr-pattern 2"), from the next start on.
    void setThreadName(const std::string &name) { m_threadName = name; }

    /// Off lets the loop run flat out, for benchmarks; takes effect at the next start.
    void setVideoClock(bool on) { m_videoClock = on; }

    /// Whether receivers have this pattern on programme / preview (read on any thread).
    bool onProgram() const { return m_tally.load() & 1; }
    bool onPreview() const { return m_tally.load() & 2; }

    /// Video frames handed to the sender since the last start.
    int64_t framesSent() const { return m_framesSent.load(); }

signals:
    void changed();
    void runningChanged();
    void problemChanged();

private:
    void setProblem(const QString &text);
    // On the GUI thread, from the worker of run `runId` that could not publish.
    void publishFailed(int runId, const QString &problem);
    /// False when no sender could be created.
    bool run(const QByteArray &ndiName, int width, int height, int rateNumerator, int rateDenominator, bool videoClock,
             const QImage &companyLogo, const QImage &clientLogo);

    QString m_name;
    std::atomic<int> m_pattern{0};
    int m_resolution = 1;
    int m_rate = 2;
    std::atomic<bool> m_tone{true};
    bool m_showLogos = true;
    bool m_running = false;
    QString m_problem;
    // Counts the starts, so that a failure reported late by one run ends no other.
    int m_runId = 0;
    bool m_videoClock = true;
    std::atomic<int64_t> m_framesSent{0};
    std::atomic<int> m_tally{0};
    std::string m_threadName = "hlr-pattern";
    // Last: the loop it runs reads the members above.
    LoopThread m_thread;
};
