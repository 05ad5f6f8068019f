#include "MosaicOutput.h"

#include "LoudnessTarget.h"
#include "MosaicPainter.h"
#include "Tile.h"
#include "TileOverlays.h"
#include "WallLayout.h"

#include "ndi/NdiReceiver.h"
#include "ndi/NdiRuntime.h"
#include "ndi/NdiSender.h"
#include "ndi/VideoFormat.h"
#include "picture/Formats.h"
#include "picture/LocalClock.h"

#include <QDateTime>
#include <QSettings>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace {

const QString kNameKey = QStringLiteral("mosaic/name");

// Sends the painted pictures on a thread of its own, one frame behind the
// painter: the runtime's copy of a frame (a third of a 2160p30 frame period)
// then overlaps the painting of the next one instead of adding to it.
class SendAhead
{
public:
    explicit SendAhead(NdiSender &sender)
        : m_sender(sender)
        , m_thread([this] {
            LoopThread::nameCurrent("hlr-mosaic-tx");
            loop();
        })
    {}
    ~SendAhead()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    SendAhead(const SendAhead &) = delete;
    SendAhead &operator=(const SendAhead &) = delete;

    /// Waits for the previous frame to be sent, then hands this one over; its
    /// pixels must stay untouched until the next call returns.
    void send(const ndi::VideoFrame &frame)
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return !m_busy; });
        m_frame = frame;
        m_busy = true;
        m_wake.notify_all();
    }

private:
    void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_busy || m_quit; });
            if (!m_busy)
                return;
            const ndi::VideoFrame frame = m_frame;
            lock.unlock();
            // The runtime's video clock blocks here, which paces the painter too.
            m_sender.sendVideo(frame);
            lock.lock();
            m_busy = false;
            m_wake.notify_all();
        }
    }

    NdiSender &m_sender;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    ndi::VideoFrame m_frame{};
    bool m_busy = false;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace

MosaicOutput::MosaicOutput(const WallLayout *layout, QList<Tile *> tiles, QObject *parent)
    : QObject(parent)
    , m_layout(layout)
    , m_tiles(std::move(tiles))
{
    ndi::initialize();
    m_name = QSettings().value(kNameKey, QStringLiteral("Halvaro Multiviewer")).toString();
    connect(&m_snapshotTimer, &QTimer::timeout, this, &MosaicOutput::takeSnapshot);
}

MosaicOutput::~MosaicOutput()
{
    stop();
    m_senderThread.join();
}

void MosaicOutput::setName(const QString &value)
{
    if (m_running || value == m_name)
        return;
    m_name = value;
    QSettings().setValue(kNameKey, value);
    emit changed();
}

void MosaicOutput::setResolution(int value)
{
    value = formats::clampResolution(value);
    if (m_running || value == m_resolution)
        return;
    m_resolution = value;
    emit changed();
}

void MosaicOutput::setRate(int value)
{
    value = formats::clampRate(value);
    if (m_running || value == m_rate)
        return;
    m_rate = value;
    emit changed();
}

void MosaicOutput::start()
{
    if (m_running)
        return;
    const formats::Resolution size = formats::resolutionTable[size_t(m_resolution)];
    const formats::Rate rate = formats::rateTable[size_t(m_rate)];
    m_framesSent.store(0);
    m_running = true;
    m_problem.clear();
    takeSnapshot();
    m_snapshotTimer.start(int(qint64(rate.denominator) * 1000 / rate.numerator));
    // Joins the previous run first, which was asked to stop and ends within a frame.
    m_senderThread.start("hlr-mosaic", [this, name = m_name.toUtf8(), size, rate] {
        run(name, size.width, size.height, rate.numerator, rate.denominator);
    });
    emit changed();
}

void MosaicOutput::stop()
{
    m_snapshotTimer.stop();
    m_senderThread.requestStop();
    for (NdiReceiver *receiver : std::as_const(m_heldReceivers))
        receiver->releaseFrameTap();
    m_heldReceivers.clear();
    if (m_running || !m_problem.isEmpty()) {
        m_running = false;
        m_problem.clear();
        emit changed();
    }
}

MosaicSnapshot MosaicOutput::snapshot() const
{
    std::lock_guard lock(m_snapshotMutex);
    return m_snapshot;
}

void MosaicOutput::takeSnapshot()
{
    MosaicSnapshot next;
    QList<int> indexes;
    if (m_layout->focused() < 0) {
        next.cols = m_layout->cols();
        next.rows = m_layout->rows();
        next.colFractions = m_layout->colFractions();
        next.rowFractions = m_layout->rowFractions();
        for (int i = 0; i < next.cols * next.rows; ++i)
            indexes.append(i);
    } else {
        next.cols = next.rows = 1;
        next.colFractions = next.rowFractions = {1.0};
        indexes.append(m_layout->focused());
    }
    next.showLabels = m_labelStyle.show;
    next.labelSize = m_labelStyle.size;
    next.labelBold = m_labelStyle.bold;
    next.labelColor = m_labelStyle.color;

    QList<NdiReceiver *> used;
    for (const int index : std::as_const(indexes)) {
        if (index < 0 || index >= m_tiles.size())
            continue;
        Tile *tile = m_tiles.at(index);
        NdiReceiver *receiver = tile->receiver();
        used.append(receiver);
        MosaicTile t;
        t.displayName = tile->wallLabel();
        t.hasSource = !tile->sourceName().isEmpty();
        t.connected = receiver->connected();
        ndi::Timecode timecode;
        t.frame = receiver->latestFrame(&timecode);
        t.overlays = tile->overlays();
        if (t.overlays & TileOverlays::Timecode)
            t.timecode = timecode.text();
        t.showClock = tile->showClock();
        t.clockPos = tile->clockPos();
        t.clockScale = tile->clockScale();
        t.tallyLeft = tile->tallyLeft();
        t.tallyRight = tile->tallyRight();
        t.tallyText = tile->tallyText();
        t.levels = receiver->channelLevels();
        t.peaks = receiver->channelPeaks();
        if (m_loudnessTarget) {
            const double lufs = receiver->shortTermLufs();
            t.loudnessText = m_loudnessTarget->luScale() ? m_loudnessTarget->luText(lufs) : LoudnessTarget::text(lufs);
            t.loudnessColour = m_loudnessTarget->colour(lufs);
        }
        t.alarmText = tile->alarms()->text();
        t.alarmColour = tile->alarms()->colour();
        t.lostAlarm = tile->alarms()->isRaised(TileAlarms::Lost);
        next.tiles.append(std::move(t));
    }
    // Taps are held exactly on the receivers of this snapshot.
    for (NdiReceiver *receiver : std::as_const(used)) {
        if (!m_heldReceivers.contains(receiver)) {
            receiver->addFrameTap();
            m_heldReceivers.append(receiver);
        }
    }
    for (qsizetype i = m_heldReceivers.size() - 1; i >= 0; --i) {
        if (!used.contains(m_heldReceivers.at(i))) {
            m_heldReceivers.at(i)->releaseFrameTap();
            m_heldReceivers.removeAt(i);
        }
    }
    std::lock_guard lock(m_snapshotMutex);
    std::swap(m_snapshot, next);
}

void MosaicOutput::run(QByteArray ndiName, int width, int height, int rateNumerator, int rateDenominator)
{
    NdiSender sender(true, true);
    sender.setName(ndiName);
    if (!sender.active()) {
        // Told on the GUI thread; dropped if the output is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, problem = sender.problem()] {
                if (!m_running || problem == m_problem)
                    return;
                m_problem = problem;
                emit changed();
            },
            Qt::QueuedConnection);
        return;
    }
    {
        // Two pictures: one being sent while the other is painted.
        MosaicPainter painter(width, height, 2);
        SendAhead sending(sender);
        const ndi::VideoFormat format{width, height, rateNumerator, rateDenominator, ndi::FourCC_BGRX};
        const LocalClock wallClock;
        while (!m_senderThread.stopRequested()) {
            MosaicSnapshot current = snapshot();
            const QImage &picture = painter.paint(current, wallClock.now());
            sending.send(format.frame(picture.constBits(), int(picture.bytesPerLine())));
            m_framesSent.fetch_add(1);
        }
        // Leaving the block sends the last frame and joins the sending thread.
    }
}
