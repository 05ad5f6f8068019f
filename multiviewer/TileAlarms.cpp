#include "TileAlarms.h"

#include "Tile.h"
#include "TileSignal.h"

TileAlarms::TileAlarms(Tile *tile)
    : QObject(tile)
    , m_tile(tile)
{
    m_grace.setSingleShot(true);
    m_grace.setTimerType(Qt::PreciseTimer);
    m_grace.setInterval(ConnectGraceMs);
    connect(&m_grace, &QTimer::timeout, this, [this] {
        m_graceOver = true;
        update();
    });
    NdiReceiver *rx = tile->receiver();
    connect(rx, &NdiReceiver::activeChanged, this, [this] {
        m_seenPicture = false;
        update();
    });
    for (auto signal : {&NdiReceiver::connectedChanged, &NdiReceiver::isBlackChanged, &NdiReceiver::watchChanged})
        connect(rx, signal, this, &TileAlarms::update);
    connect(rx, &NdiReceiver::loudnessChanged, this, &TileAlarms::hearLoudness);
    connect(tile, &Tile::alarmsChanged, this, &TileAlarms::update);
    connect(tile, &Tile::sourceNameChanged, this, &TileAlarms::update);
    update();
}

void TileAlarms::setDelays(int frozenMs, int silentMs)
{
    m_frozenMs = frozenMs;
    m_silentMs = silentMs;
    update();
}

void TileAlarms::setLoudnessTarget(double target, double tolerance)
{
    m_loudness.setTarget(target, tolerance);
    m_loudness.reset();
    update();
}

void TileAlarms::hearLoudness()
{
    NdiReceiver *rx = m_tile->receiver();
    if (!m_tile->alarmLoudness())
        return;
    const LoudnessMeter::Reading &r = rx->loudness();
    m_loudness.update(LoudnessWatch::Clock::now(), r.shortTerm, r.recentTruePeak,
                      rx->levelDb() <= NdiReceiver::SilenceThresholdDb, r.channels > 0);
    update();
}

void TileAlarms::update()
{
    NdiReceiver *rx = m_tile->receiver();
    rx->setWatch(m_tile->alarmFrozen() ? m_frozenMs : 0, m_tile->alarmSilence() ? m_silentMs : 0);
    const bool live = !m_tile->sourceName().isEmpty() && rx->active();
    const bool connected = live && rx->connected();
    if (connected)
        m_seenPicture = true;

    // A source never seen in this run has a while to connect; one that was
    // seen, or is already reported lost, is lost at once.
    const bool away = live && !connected && m_tile->alarmLost();
    if (!away) {
        m_grace.stop();
        m_graceOver = false;
    } else if (!m_seenPicture && !isRaised(Lost) && !m_graceOver && !m_grace.isActive()) {
        m_grace.start();
    }

    int wanted = 0;
    if (away && (m_seenPicture || m_graceOver || isRaised(Lost)))
        wanted |= 1 << Lost;
    // Black is its own state, whether or not the tile watches for it.
    if (connected && m_tile->alarmFrozen() && rx->frozen() && !rx->isBlack())
        wanted |= 1 << Frozen;
    if (connected && m_tile->alarmBlack() && rx->isBlack())
        wanted |= 1 << Black;
    if (connected && m_tile->alarmSilence() && rx->silent())
        wanted |= 1 << Silence;
    if (!connected || !m_tile->alarmLoudness())
        m_loudness.reset();
    const LoudnessWatch::State loudness = m_loudness.state();
    if (loudness.loud)
        wanted |= 1 << Loud;
    if (loudness.peak)
        wanted |= 1 << Peak;
    if (loudness.quiet)
        wanted |= 1 << Quiet;
    if (wanted == m_active)
        return;

    const int before = m_active;
    m_active = wanted;
    for (int k = 0; k < KindCount; ++k) {
        const int bit = 1 << k;
        if ((before & bit) == (wanted & bit))
            continue;
        if (wanted & bit) {
            m_since[k] = QDateTime::currentDateTime();
            emit raised(Kind(k));
        } else {
            m_since[k] = QDateTime();
            emit cleared(Kind(k));
        }
    }
    emit changed();
}

QString TileAlarms::text() const
{
    QStringList parts;
    for (int k = 0; k < KindCount; ++k) {
        if (isRaised(Kind(k)))
            parts.append(label(Kind(k)));
    }
    return parts.join(QStringLiteral(" · "));
}

QColor TileAlarms::colour() const
{
    for (int k = 0; k < KindCount; ++k) {
        if (isRaised(Kind(k)))
            return colour(Kind(k));
    }
    return Qt::transparent;
}

QString TileAlarms::id(Kind kind)
{
    switch (kind) {
        case Lost: return QStringLiteral("lost");
        case Frozen: return QStringLiteral("frozen");
        case Black: return QStringLiteral("black");
        case Silence: return QStringLiteral("silence");
        case Loud: return QStringLiteral("loud");
        case Peak: return QStringLiteral("peak");
        case Quiet: return QStringLiteral("quiet");
    }
    return {};
}

QString TileAlarms::label(Kind kind)
{
    switch (kind) {
        case Lost: return TileSignal::lostWords();
        case Frozen: return QStringLiteral("IMAGE FIGÉE");
        case Black: return QStringLiteral("IMAGE NOIRE");
        case Silence: return QStringLiteral("SILENCE");
        case Loud: return QStringLiteral("TROP FORT");
        case Peak: return QStringLiteral("CRÊTE > −1 dBTP");
        case Quiet: return QStringLiteral("TROP FAIBLE");
    }
    return {};
}

QColor TileAlarms::colour(Kind kind)
{
    switch (kind) {
        case Lost: return QColor(0xff, 0x3b, 0x30);
        case Frozen:
        case Black: return QColor(0xff, 0x95, 0x00);
        case Silence:
        case Quiet: return QColor(0xff, 0xcc, 0x00);
        case Loud:
        case Peak: return QColor(0xff, 0x95, 0x00);
    }
    return Qt::transparent;
}
