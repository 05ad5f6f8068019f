#include "PatternRenderer.h"

#include "picture/Formats.h"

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
    return logo.scaledToHeight(height, Qt::SmoothTransformation).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

PatternRenderer::PatternRenderer(const QString &name, int width, int height, int rateNumerator, int rateDenominator,
                                 const QImage &companyLogo, const QImage &clientLogo)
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
    const qreal W = m_width;
    const qreal H = m_height;

    // Scaled once here rather than at every frame.
    const int logoHeight = qRound(0.12 * H);
    m_companyLogo = scaledLogo(companyLogo, logoHeight);
    m_clientLogo = scaledLogo(clientLogo, logoHeight);
    const qreal margin = 0.02 * H;
    m_companyAt = QPointF(margin, margin);
    m_clientAt = QPointF(W - margin - m_clientLogo.width(), margin);

    const int64_t perFrame = int64_t(SampleRate) * m_rateDenominator;
    m_maxSamples = int((perFrame + m_rateNumerator - 1) / m_rateNumerator);
    m_audio.reserve(2 * size_t(m_maxSamples));

    m_frame.fill(Qt::black);
    m_frameBits = m_frame.bits();
    m_painter.begin(&m_frame);
    m_painter.setRenderHint(QPainter::Antialiasing, true);

    m_labelSize = m_height / 20;
    m_nameFont = patterns::labelFont(m_labelSize, false);
    m_timecodeFont = patterns::labelFont(int(1.6 * m_labelSize), true);
    m_timecode.emplace(m_timecodeFont, int(1.6 * m_labelSize));
    m_infoFont = patterns::labelFont(int(0.7 * m_labelSize), false);
    m_nameAt = QPointF(0.5 * W, 0.3 * H);
    m_timecodeAt = QPointF(0.5 * W, 0.42 * H);
    m_infoAt = QPointF(0.5 * W, 0.56 * H);

    // The changing areas: the bar's band, the flash, the timecode's band.
    const QRectF timecodeBox =
        patterns::labelBox(m_timecodeFont, timecode(0, m_fps), m_timecodeAt, int(1.6 * m_labelSize));
    const QRect moving[] = {
        dirtyRect(QRectF(0, 0.87 * H, W, 0.05 * H)),
        dirtyRect(QRectF(W - 0.125 * H - 20, H - 0.125 * H - 20, 0.125 * H, 0.125 * H)),
        dirtyRect(QRectF(0, timecodeBox.top(), W, timecodeBox.height())),
    };
    QList<QRect> still = {
        dirtyRect(patterns::labelBox(m_nameFont, m_name, m_nameAt, m_labelSize)),
        dirtyRect(patterns::labelBox(m_infoFont, m_info, m_infoAt, int(0.7 * m_labelSize))),
    };
    if (!m_companyLogo.isNull())
        still.append(dirtyRect(QRectF(m_companyAt, m_companyLogo.size())));
    if (!m_clientLogo.isNull())
        still.append(dirtyRect(QRectF(m_clientAt, m_clientLogo.size())));
    m_stillApart = std::none_of(still.cbegin(), still.cend(), [&](const QRect &s) {
        return std::any_of(std::begin(moving), std::end(moving), [&](const QRect &m) { return s.intersects(m); });
    });
    m_dirty.reserve(8);

    m_clock = patterns::clockLayout(QRectF(0.02 * W, 0.15 * H, 0.96 * W, 0.7 * H));
}

PatternRenderer::~PatternRenderer() { m_painter.end(); }

int PatternRenderer::framesPerSecond(int rateNumerator, int rateDenominator)
{
    if (rateNumerator <= 0 || rateDenominator <= 0)
        return 1;
    const int f = int(std::lround(double(rateNumerator) / rateDenominator));
    return f < 2 ? 1 : f;
}

QString PatternRenderer::timecode(int64_t frame, int fps)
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

QString PatternRenderer::infoText(int width, int height, int rateNumerator, int rateDenominator)
{
    return QStringLiteral("%1×%2 · ").arg(width).arg(height) + formats::rateName(rateNumerator, rateDenominator);
}

QRect PatternRenderer::dirtyRect(const QRectF &area) const
{
    // Whole pixels, with room for antialiasing.
    return area.toAlignedRect().adjusted(-2, -2, 2, 2).intersected(QRect(0, 0, m_width, m_height));
}

void PatternRenderer::restore(const QRect &area)
{
    const qsizetype stride = m_frame.bytesPerLine();
    const uchar *from = m_background.constBits();
    const size_t bytes = size_t(area.width()) * 4;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const qsizetype offset = y * stride + qsizetype(area.left()) * 4;
        std::memcpy(m_frameBits + offset, from + offset, bytes);
    }
}

const QImage &PatternRenderer::renderVideo(int64_t frame, int pattern, const QDateTime &now)
{
    if (pattern != m_framePattern) {
        rebuild(pattern, now);
    } else {
        for (const QRect &area : std::as_const(m_dirty))
            restore(area);
        if (pattern == patterns::RadioClock)
            updateClock(now);
    }
    m_dirty.clear();
    if (pattern != patterns::RadioClock)
        paintMoving(frame);
    if (m_tallyProgram || m_tallyPreview) {
        const QRect corner = tallyCorner();
        const QPointF triangle[3] = {QPointF(corner.left(), corner.top()), QPointF(corner.left(), corner.bottom() + 1),
                                     QPointF(corner.right() + 1, corner.bottom() + 1)};
        m_painter.save();
        m_painter.setPen(Qt::NoPen);
        m_painter.setBrush(m_tallyProgram ? QColor(255, 30, 30) : QColor(30, 230, 30));
        m_painter.drawPolygon(triangle, 3);
        m_painter.restore();
        m_dirty.append(corner);
    }
    return m_frame;
}

void PatternRenderer::setTally(bool program, bool preview)
{
    m_tallyProgram = program;
    m_tallyPreview = preview;
}

QRect PatternRenderer::tallyCorner() const
{
    // Below the radio clock and clear of the logos, which are painted once per pattern.
    const int side = qMax(8, m_height / 8);
    return QRect(0, m_height - side, side, side);
}

void PatternRenderer::rebuild(int pattern, const QDateTime &now)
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
    m_framePattern = pattern;
    if (pattern == patterns::RadioClock) {
        m_clockDigits = patterns::clockDigits(now.time());
        m_clockDate = now.date();
        patterns::drawClock(m_painter, QRectF(0.02 * m_width, 0.15 * m_height, 0.96 * m_width, 0.7 * m_height), now);
        paintLogos();
    } else if (m_stillApart) {
        paintStill();
    }
}

void PatternRenderer::paintStill()
{
    paintLabel(m_name, m_nameFont, m_nameAt, m_labelSize);
    paintLabel(m_info, m_infoFont, m_infoAt, int(0.7 * m_labelSize));
    paintLogos();
}

void PatternRenderer::paintLogos()
{
    if (!m_companyLogo.isNull())
        m_painter.drawImage(m_companyAt, m_companyLogo);
    if (!m_clientLogo.isNull())
        m_painter.drawImage(m_clientAt, m_clientLogo);
}

void PatternRenderer::paintLabel(const QString &text, const QFont &font, QPointF point, int pixelSize)
{
    patterns::drawLabelWithFont(m_painter, text, point, pixelSize, font);
    m_dirty.append(dirtyRect(patterns::labelBox(font, text, point, pixelSize)));
}

void PatternRenderer::paintMoving(int64_t frame)
{
    const qreal W = m_width;
    const qreal H = m_height;
    const int f = int(frame % m_fps);
    const QRectF bar(double(f) / m_fps * (W - W / 60), 0.87 * H, W / 60, 0.05 * H);
    m_painter.fillRect(bar, Qt::white);
    m_dirty.append(dirtyRect(bar));
    if (f == 0) {
        const QRectF flash(W - 0.125 * H - 20, H - 0.125 * H - 20, 0.125 * H, 0.125 * H);
        m_painter.fillRect(flash, Qt::white);
        m_dirty.append(dirtyRect(flash));
    }
    if (!m_stillApart)
        paintLabel(m_name, m_nameFont, m_nameAt, m_labelSize);
    const GlyphStamps::Surface surface{m_frameBits, m_frame.bytesPerLine(), m_frame.rect()};
    m_dirty.append(dirtyRect(m_timecode->draw(m_painter, surface, timecode(frame, m_fps), m_timecodeAt)));
    if (!m_stillApart) {
        paintLabel(m_info, m_infoFont, m_infoAt, int(0.7 * m_labelSize));
        paintLogos();
        if (!m_companyLogo.isNull())
            m_dirty.append(dirtyRect(QRectF(m_companyAt, m_companyLogo.size())));
        if (!m_clientLogo.isNull())
            m_dirty.append(dirtyRect(QRectF(m_clientAt, m_clientLogo.size())));
    }
}

void PatternRenderer::updateClock(const QDateTime &now)
{
    const std::array<int, 6> digits = patterns::clockDigits(now.time());
    const QDate date = now.date();
    const std::array<int, 6> shown = m_clockDigits;
    m_clockDigits = digits;
    for (int i = 0; i < 6; ++i)
        if (digits[size_t(i)] != shown[size_t(i)])
            paintClockParts(dirtyRect(m_clock.cellBounds(i)), date);
    if (date != m_clockDate) {
        m_clockDate = date;
        paintClockParts(dirtyRect(m_clock.dateBounds()), date);
    }
}

void PatternRenderer::paintClockParts(const QRect &region, const QDate &date)
{
    // Everything that paints into the region is painted again, clipped to it:
    // the result is what painting the whole clock would give there.
    restore(region);
    m_painter.save();
    m_painter.setClipRect(region);
    for (int i = 0; i < 6; ++i) {
        if (m_clock.cellBounds(i).intersects(region))
            patterns::drawClockDigit(m_painter, m_clock, i, m_clockDigits[size_t(i)]);
        if ((i == 1 || i == 3) && m_clock.colonBounds(i / 2).intersects(region))
            patterns::drawClockColon(m_painter, m_clock, i / 2);
    }
    if (m_clock.dateBounds().intersects(region))
        patterns::drawClockDate(m_painter, m_clock, date);
    if (!m_companyLogo.isNull() && QRectF(m_companyAt, m_companyLogo.size()).intersects(region))
        m_painter.drawImage(m_companyAt, m_companyLogo);
    if (!m_clientLogo.isNull() && QRectF(m_clientAt, m_clientLogo.size()).intersects(region))
        m_painter.drawImage(m_clientAt, m_clientLogo);
    m_painter.restore();
}

int PatternRenderer::renderAudio(int64_t frame, int pattern, bool tone)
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
