#pragma once

#include "ndi/NdiApi.h"
#include "ndi/NdiReceiver.h"
#include "ndi/NdiSender.h"
#include "threads/LoopThread.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariant>

#include <atomic>
#include <mutex>
#include <optional>

class RouterEngine;

// One output of the NDI router: a published NDI stream with its persisted
// settings (router/<index>/...), its sender and the gate that decides whether
// live frames or fallback frames reach that sender.
class RouterOutput : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Créé par la grille NDI")

    Q_PROPERTY(int index READ index CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(FallbackMode fallbackMode READ fallback WRITE setFallback NOTIFY changed)
    Q_PROPERTY(QString fallbackSource READ fallbackSource WRITE setFallbackSource NOTIFY changed)
    Q_PROPERTY(bool locked READ locked WRITE setLocked NOTIFY changed)
    Q_PROPERTY(bool live READ live NOTIFY stateChanged)
    Q_PROPERTY(bool inFallback READ inFallback NOTIFY stateChanged)
    /// Why the output, on, publishes nothing ("Nom déjà utilisé sur le réseau"); empty otherwise.
    Q_PROPERTY(QString problem READ problem NOTIFY stateChanged)
    /// The pool receiver of its source while it is on and routed, else null.
    Q_PROPERTY(NdiReceiver *receiver READ receiver NOTIFY receiverChanged)

public:
    /// What the output sends once its input has been lost for a while.
    enum FallbackMode {
        NoFallback,     ///< "none": the last picture stays
        BlackFallback,  ///< "black"
        BarsFallback,   ///< "bars": colour bars captioned with the lost source
        SourceFallback, ///< "source": the fallback source
    };
    Q_ENUM(FallbackMode)

    /// The stored and wire word of a mode.
    static QString fallbackModeWord(FallbackMode mode);
    /// The mode a word names, or nothing for any other word.
    static std::optional<FallbackMode> fallbackModeFromWord(QStringView word);

    RouterOutput(int index, RouterEngine *engine);
    ~RouterOutput() override;

    int index() const { return m_index; }

    QString name() const { return m_name; }
    void setName(const QString &value);
    QString source() const { return m_source; }
    void setSource(const QString &value);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);
    FallbackMode fallback() const { return m_fallback; }
    void setFallback(FallbackMode mode);
    /// The mode's word, as stored and as the control protocols say it.
    QString fallbackMode() const { return fallbackModeWord(m_fallback); }
    /// Any word but the four reads as "black", as the fallback step always took it.
    void setFallbackMode(const QString &word);
    QString fallbackSource() const { return m_fallbackSource; }
    void setFallbackSource(const QString &value);
    /// A locked output keeps its route, on/off state and fallback: every
    /// setter of those leaves it as it is until it is unlocked.
    bool locked() const { return m_locked; }
    void setLocked(bool on);

    bool live() const { return m_live; }
    QString problem() const { return m_problem; }
    bool inFallback() const { return m_inFallback; }
    // Written by the engine's routing and fallback steps; each emits stateChanged on change.
    void setLive(bool on);
    void setInFallback(bool on);
    NdiReceiver *receiver() const { return m_receiver; }
    /// Receivers connected to this output now; nothing while it publishes nothing.
    std::optional<int> receiverConnections() const { return m_sender.connections(); }
    // Written by the engine as it attaches and detaches the output.
    void setReceiver(NdiReceiver *receiver);

    /// Makes the sender match `name` and `enabled`; a failed creation is
    /// tried again by the next call.
    void syncSender();
    void destroySender();
    bool hasSender() const;

    // Receive threads. The frame is sent as captured, in the same call.
    void sendVideo(const ndi::VideoFrame *frame);
    void sendAudio(const ndi::AudioFrame *frame);
    void sendFallbackVideo(const ndi::VideoFrame *frame);
    void sendFallbackAudio(const ndi::AudioFrame *frame);

    /// From now on fallback frames replace live frames.
    void openFallbackGate() { m_fallbackActive.store(true); }
    bool fallbackActive() const { return m_fallbackActive.load(); }
    void startGenerator(bool bars, const QString &label);
    /// Closes the gate and ends (joins) the generator; safe without one.
    void endFallback();
    bool generatorRunning() const { return m_generatorThread.joinable(); }

    /// What fills in this output's settings keys.
    QString part() const;

    QString defaultName() const;

signals:
    void changed();
    void stateChanged();
    void receiverChanged();

private:
    void refreshProblem();
    void runGenerator(int ticket, QImage image);
    void stopGenerator();

    const int m_index;
    RouterEngine *const m_engine;
    QString m_name;
    QString m_source;
    bool m_enabled = false;
    FallbackMode m_fallback = BlackFallback;
    QString m_fallbackSource;
    bool m_locked = false;
    bool m_live = false;
    QString m_problem;
    bool m_inFallback = false;
    NdiReceiver *m_receiver = nullptr;

    // Unclocked: frames leave as the sources deliver them.
    NdiSender m_sender{false, false};

    std::atomic<bool> m_fallbackActive{false};
    std::atomic<int> m_generation{0};
    // Last: the loop it runs reads the members above.
    LoopThread m_generatorThread;
};
