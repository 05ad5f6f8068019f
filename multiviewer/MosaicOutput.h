#pragma once

#include "MosaicSnapshot.h"

#include "threads/LoopThread.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <mutex>

class LoudnessTarget;
class NdiReceiver;
class Tile;
class WallLayout;

// Publishes the whole multiviewer as one NDI stream. A GUI-thread timer takes
// a snapshot of the wall (the layout's grid or focus, its tiles, the label
// style) at the frame interval; a sender thread paints the latest snapshot and
// hands it to the runtime, whose video clock sets the pace.
class MosaicOutput : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Créé par App")

    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    /// An index into formats::resolutionTable.
    Q_PROPERTY(int resolution READ resolution WRITE setResolution NOTIFY changed)
    /// An index into formats::rateTable.
    Q_PROPERTY(int rate READ rate WRITE setRate NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    /// Why the running output publishes nothing ("Nom déjà utilisé sur le
    /// réseau"); empty otherwise.
    Q_PROPERTY(QString problem READ problem NOTIFY changed)

public:
    /// `layout` and `tiles` outlive the output; tile i is the wall's tile i.
    MosaicOutput(const WallLayout *layout, QList<Tile *> tiles, QObject *parent = nullptr);
    ~MosaicOutput() override;

    QString name() const { return m_name; }
    void setName(const QString &value);
    int resolution() const { return m_resolution; }
    void setResolution(int value);
    int rate() const { return m_rate; }
    void setRate(int value);
    bool running() const { return m_running; }
    QString problem() const { return m_problem; }

    /// The target the loudness shown is coloured against; it outlives the output. None: no loudness shown.
    void setLoudnessTarget(const LoudnessTarget *target) { m_loudnessTarget = target; }

    Q_INVOKABLE void start();
    /// Asks the sender thread to end and returns at once; the next start or
    /// the destructor joins it.
    Q_INVOKABLE void stop();

    /// How tile names are drawn from the next snapshot on.
    void setLabelStyle(const MosaicLabelStyle &style) { m_labelStyle = style; }
    MosaicLabelStyle labelStyle() const { return m_labelStyle; }

    /// The latest snapshot, as the sender thread reads it.
    MosaicSnapshot snapshot() const;
    /// Receivers on which this output holds a latest-frame tap.
    const QList<NdiReceiver *> &heldReceivers() const { return m_heldReceivers; }
    /// Frames painted and sent since the last start.
    int64_t framesSent() const { return m_framesSent.load(); }

signals:
    void changed();

private:
    void takeSnapshot();
    void run(QByteArray ndiName, int width, int height, int rateNumerator, int rateDenominator);

    const WallLayout *const m_layout;
    const QList<Tile *> m_tiles;
    const LoudnessTarget *m_loudnessTarget = nullptr;
    MosaicLabelStyle m_labelStyle;
    QString m_name;
    int m_resolution = 1;
    int m_rate = 2;
    bool m_running = false;
    QString m_problem;
    QTimer m_snapshotTimer;
    mutable std::mutex m_snapshotMutex;
    MosaicSnapshot m_snapshot;
    QList<NdiReceiver *> m_heldReceivers;
    std::atomic<int64_t> m_framesSent{0};
    // Last: the loop it runs reads the members above.
    LoopThread m_senderThread;
};
