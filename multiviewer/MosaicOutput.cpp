/*
 * Splits the work between two threads. On the GUI thread, takeSnapshot() gathers what the wall
 * shows into a MosaicSnapshot and keeps frame taps on just the receivers it used; on the sender
 * thread, run() copies the newest snapshot for each frame and paints it into the sender's own
 * buffer. They share m_snapshot under its mutex, an atomic frame counter and the thread's stop
 * flag. Name, resolution and rate are handed over when start() is called, so their setters refuse
 * changes while running.
 */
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
#include "settings/SettingsTable.h"

#include <QDateTime>

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>

MosaicOutput::MosaicOutput(const WallLayout *layout, QList<Tile *> tiles, QObject *parent)
    : QObject(parent)
    , m_layout(layout)
    , m_tiles(std::move(tiles))
{
    ndi::initialize();
    m_name = settingstable::mosaic::name.read();
    connect(&m_snapshotTimer, &QTimer::timeout, this, &MosaicOutput::takeSnapshot);
}

MosaicOutput::~MosaicOutput()
{
    // stop() only asks the thread to end; the join makes sure run() has left before the members it
    // uses are destroyed.
    stop();
    m_senderThread.join();
}

void MosaicOutput::setName(const QString &value)
{
    if (m_running || value == m_name)
        return;
    m_name = value;
    settingstable::mosaic::name.write(value);
    emit changed();
}

void MosaicOutput::setResolution(int value)
{
    // Clamped before the comparison, so start() can index the table unchecked, and a request that
    // clamps to the current value emits nothing.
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
    // Taken before the thread starts, so that its first frame already shows the wall.
    takeSnapshot();
    // The frame interval in whole milliseconds, rounded down: 25/1 gives 40, 30000/1001 gives 33.
    m_snapshotTimer.start(int(qint64(rate.denominator) * 1000 / rate.numerator));
    // Joins the previous run first, which was asked to stop and ends within a frame.
    m_senderThread.start("hlr-mosaic", [this, name = m_name.toUtf8(), size, rate] {
        run(name, size.width, size.height, rate.numerator, rate.denominator);
    });
    emit changed();
}

void MosaicOutput::stop()
{
    // Stopped before the taps are released: a later takeSnapshot() would take them again.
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
    // Held for the copy only; painting then works on that copy and does not block the GUI thread.
    std::lock_guard lock(m_snapshotMutex);
    return m_snapshot;
}

void MosaicOutput::takeSnapshot()
{
    MosaicSnapshot next;
    QList<int> indexes;
    // A negative focus means the whole grid; otherwise the focused tile fills a grid of one cell.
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
        // Grid indexes ascend from 0, so those without a tile are all at the end, and the position
        // in next.tiles still gives the cell.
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
            if (m_loudnessTarget->luScale())
                t.loudnessBar = lufs;
        }
        t.alarmText = tile->alarms()->text();
        t.alarmColour = tile->alarms()->colour();
        t.lostAlarm = tile->alarms()->isRaised(TileAlarms::Lost);
        next.tiles.append(std::move(t));
    }
    // Taps are held exactly on the receivers of this snapshot.
    for (NdiReceiver *receiver : std::as_const(used)) {
        // A receiver is listed once even when several tiles use it, so each addFrameTap() is
        // matched by one releaseFrameTap().
        if (!m_heldReceivers.contains(receiver)) {
            receiver->addFrameTap();
            m_heldReceivers.append(receiver);
        }
    }
    // Backwards, since removeAt() shifts the entries after it.
    for (qsizetype i = m_heldReceivers.size() - 1; i >= 0; --i) {
        if (!used.contains(m_heldReceivers.at(i))) {
            m_heldReceivers.at(i)->releaseFrameTap();
            m_heldReceivers.removeAt(i);
        }
    }
    std::lock_guard lock(m_snapshotMutex);
    // The lock is released before `next`, declared earlier, is destroyed, so the old snapshot is
    // freed outside the mutex.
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
        // m_running stays true, so the problem remains shown until stop() clears it.
        return;
    }
    // Painted straight into the frame that travels (see NdiSender::drawVideo):
    // with the own runtime the send copies nothing, and with a loaded one it
    // reads the picture while the next one is painted.
    MosaicPainter painter(width, height, 0);
    const ndi::VideoFrame format =
        ndi::VideoFormat{width, height, rateNumerator, rateDenominator, ndi::FourCC_BGRX}.frame(nullptr, 0);
    const LocalClock wallClock;
    while (!m_senderThread.stopRequested()) {
        const MosaicSnapshot current = snapshot();
        // The runtime's video clock paces the painting.
        const bool sent = sender.drawVideo(format, [&](const ndi::VideoFrame &frame) {
            // Wraps the sender's buffer without copying it, so the image must not outlive this
            // callback. Format_RGB32 has BGRX byte order on little-endian machines, hence the
            // FourCC above.
            QImage picture(frame.p_data, width, height, frame.line_stride_in_bytes, QImage::Format_RGB32);
            // The time is read for each frame, not stored in the snapshot, so the clock advances
            // even when a snapshot is painted twice.
            painter.paintInto(picture, current, wallClock.now());
        });
        if (!sent)
            break;
        m_framesSent.fetch_add(1);
    }
}
