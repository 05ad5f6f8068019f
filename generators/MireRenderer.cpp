#include "MireRenderer.h"

#include "Formats.h"
#include "Patterns.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

QImage scaledLogo(const QImage &logo, int height)
{
    if (logo.isNull() || height < 1)
        return {};
    return logo.scaledToHeight(height, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

MireRenderer::MireRenderer(const QString &name, int width, int height, int rateNumerator,
                           int rateDenominator, const QImage &companyLogo, const QImage &clientLogo)
    : m_name(name)
    , m_width(std::max(width, 1))
    , m_height(std::max(height, 1))
    , m_rateNumerator(std::max(rateNumerator, 1))
    , m_rateDenominator(std::max(rateDenominator, 1))
    , m_fps(framesPerSecond(m_rateNumerator, m_rateDenominator))
    , m_info(infoText(m_width, m_height, m_rateNumerator, m_rateDenominator))
    , m_background(m_width, m_height, QImage::Format_RGB32)
    , m_frame(m_width, m_height, QImage::Format_RGB32)
{
    // Scaled once here rather than at every frame.
    const int logoHeight = qRound(0.12 * m_height);
    m_companyLogo = scaledLogo(companyLogo, logoHeight);
    m_clientLogo = scaledLogo(clientLogo, logoHeight);

    const int64_t perFrame = int64_t(SampleRate) * m_rateDenominator;
    m_maxSamples = int((perFrame + m_rateNumerator - 1) / m_rateNumerator);
    m_audio.reserve(2 * size_t(m_maxSamples));

    m_frame.fill(Qt::black);
    m_frameBits = m_frame.bits();
    m_painter.begin(&m_frame);
    m_painter.setRenderHint(QPainter::Antialiasing, true);
}

MireRenderer::~MireRenderer()
{
    m_painter.end();
}

int MireRenderer::framesPerSecond(int rateNumerator, int rateDenominator)
{
    if (rateNumerator <= 0 || rateDenominator <= 0)
        return 1;
    const int f = int(std::lround(double(rateNumerator) / rateDenominator));
    return f < 2 ? 1 : f;
}

QString MireRenderer::timecode(int64_t frame, int fps)
{
    fps = std::max(fps, 1);
    frame = std::max<int64_t>(frame, 0);
    const int64_t s = frame / fps;
    const QLatin1Char zero('0');
    return QStringLiteral("%1:%2:%3:%4")
        .arg(int((s / 3600) % 24), 2, 10, zero)
        .arg(int((s / 60) % 60), 2, 10, zero)
        .arg(int(s % 60), 2, 10, zero)
        .arg(int(frame % fps), 2, 10, zero);
}

QString MireRenderer::infoText(int width, int height, int rateNumerator, int rateDenominator)
{
    return QStringLiteral("%1×%2 · ").arg(width).arg(height)
           + formats::rateName(rateNumerator, rateDenominator);
}

const QImage &MireRenderer::renderVideo(int64_t frame, int pattern, const QDateTime &now)
{
    if (pattern != m_backgroundPattern) {
        // Black first, so a value that paints nothing never shows stale memory.
        m_background.fill(Qt::black);
        QPainter p(&m_background);
        patterns::drawBackground(p, m_width, m_height, pattern);
        m_backgroundPattern = pattern;
        ++m_backgroundPaints;
    }
    // The painter stays active on m_frame: the raster engine paints straight
    // into these bytes, so overwriting them between frames is safe.
    std::memcpy(m_frameBits, m_background.constBits(), size_t(m_frame.sizeInBytes()));
    paintOverlays(frame, pattern, now);
    return m_frame;
}

void MireRenderer::paintOverlays(int64_t frame, int pattern, const QDateTime &now)
{
    QPainter &p = m_painter;
    const qreal W = m_width;
    const qreal H = m_height;
    if (pattern == patterns::RadioClock) {
        patterns::drawClock(p, QRectF(0.02 * W, 0.15 * H, 0.96 * W, 0.7 * H), now);
    } else {
        const int f = int(frame % m_fps);
        p.fillRect(QRectF(double(f) / m_fps * (W - W / 60), 0.87 * H, W / 60, 0.05 * H), Qt::white);
        if (f == 0)
            p.fillRect(QRectF(W - 0.125 * H - 20, H - 0.125 * H - 20, 0.125 * H, 0.125 * H), Qt::white);
        const int size = m_height / 20;
        patterns::drawLabel(p, m_name, QPointF(0.5 * W, 0.3 * H), size, false);
        patterns::drawLabel(p, timecode(frame, m_fps), QPointF(0.5 * W, 0.42 * H), int(1.6 * size), true);
        patterns::drawLabel(p, m_info, QPointF(0.5 * W, 0.56 * H), int(0.7 * size), false);
    }
    const qreal margin = 0.02 * H;
    if (!m_companyLogo.isNull())
        p.drawImage(QPointF(margin, margin), m_companyLogo);
    if (!m_clientLogo.isNull())
        p.drawImage(QPointF(W - margin - m_clientLogo.width(), margin), m_clientLogo);
}

int MireRenderer::renderAudio(int64_t frame, int pattern, bool tone)
{
    m_sampleRemainder += int64_t(SampleRate) * m_rateDenominator;
    const int n = int(m_sampleRemainder / m_rateNumerator);
    m_sampleRemainder %= m_rateNumerator;

    // Within the reserved capacity: no reallocation.
    m_audio.assign(2 * size_t(n), 0.0f);
    if (pattern != patterns::RadioClock && tone) {
        const bool beep = frame % m_fps == 0;
        const double frequency = beep ? 2000.0 : 1000.0;
        const double amplitude = beep ? 0.316 : 0.1;
        constexpr double twoPi = 2 * std::numbers::pi;
        const double step = twoPi * frequency / SampleRate;
        float *left = m_audio.data();
        float *right = left + n;
        for (int i = 0; i < n; ++i) {
            m_phase += step;
            if (m_phase > twoPi)
                m_phase -= twoPi;
            left[i] = right[i] = float(std::sin(m_phase) * amplitude);
        }
    }
    return n;
}
