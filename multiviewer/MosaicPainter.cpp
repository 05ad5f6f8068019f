/*
 * Paints a MosaicSnapshot into one image in two passes: the tiles' pictures are queued on m_scaler
 * and written straight into the pixels, then a QPainter fills the rest black and draws each cell's
 * overlays. The geometry functions compute every rectangle from the cell, the tile and the band
 * height, and several drawing steps call the same ones, so that picture, overlays, meter and
 * loudness text line up. A change to one of them therefore moves everything that relies on it.
 * paint() cycles through the painter's own images, while paintInto() draws into the caller's and
 * takes the layout from that image's size.
 */
#include "MosaicPainter.h"

#include "ClockGeometry.h"
#include "FontFamilies.h"
#include "MeterScale.h"
#include "TileOverlays.h"
#include "TileSignal.h"

#include "picture/Patterns.h"
#include "tally/TallyPalette.h"

#include <QDateTime>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

const QColor kNoSignal(255, 60, 60, 210);
const QColor kBand(0, 0, 0, 140);
const QColor kLive(51, 221, 85);
const QColor kDead(255, 69, 69);
const QColor kTimecode(255, 208, 0);
const QColor kMeterBackdrop(0, 0, 0, 128);
// A lost picture is hatched in grey and its alarm frame is near white: neither
// is a tally colour, so a loss reads as one on programme too.
const QColor kLostHatch(0x5c, 0x5c, 0x5c);
const QColor kLostFrame(0xe6, 0xe6, 0xe6);
// Channels past the eighth are not drawn. The loudness bar comes on top of these, hence the + 1 in
// meterRect().
constexpr qsizetype kMeterBars = 8;

double meterBarWidth(double cellWidth) { return cellWidth >= 320 ? 5 : 3; }

double sumBefore(const QList<double> &fractions, int n)
{
    double sum = 0;
    for (int i = 0; i < n; ++i)
        sum += fractions.at(i);
    return sum;
}

// All three are needed: a tile that lost its connection may still carry a valid last frame, which
// must not pass for a live picture.
bool showsPicture(const MosaicTile &tile) { return tile.hasSource && tile.connected && tile.frame.isValid(); }

// Threads that share the scaling of the pictures: one per million pixels or so.
int bandsFor(int width, int height)
{
    // 1280x720 (0.9 million) takes one thread, 1920x1080 (2.1 million) two and 3840x2160 (8.3
    // million) four. hardware_concurrency() may return 0 when unknown; the clamp raises that to 1.
    const double pixels = double(width) * height;
    const int wanted = pixels >= 3e6 ? 4 : pixels >= 1.5e6 ? 2 : 1;
    return std::clamp(int(std::thread::hardware_concurrency()), 1, wanted);
}

} // namespace

// With `pictures` at 0 the painter has no images of its own and only paintInto() may be called:
// paint() takes a remainder by their number.
MosaicPainter::MosaicPainter(int width, int height, int pictures)
    : m_scaler(bandsFor(width, height))
{
    for (int i = 0; i < pictures; ++i)
        m_images.append(QImage(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32));
}

int MosaicPainter::gap(int height) { return std::max(height / 300, 2); }

QList<QRectF> MosaicPainter::cells(const MosaicSnapshot &s, int width, int height)
{
    QList<QRectF> result;
    if (s.cols <= 0 || s.rows <= 0)
        return result;
    const int g = gap(height);
    const double a = width - (s.cols - 1) * g;
    const double b = height - (s.rows - 1) * g;
    result.reserve(s.tiles.size());
    for (int i = 0; i < s.tiles.size(); ++i) {
        const int c = i % s.cols;
        const int r = i / s.cols;
        if (c >= s.colFractions.size() || r >= s.rowFractions.size()) {
            // A null rectangle keeps the result in step with s.tiles; paintInto() skips such
            // cells.
            result.append(QRectF());
            continue;
        }
        result.append(QRectF(sumBefore(s.colFractions, c) * a + c * g, sumBefore(s.rowFractions, r) * b + r * g,
                             s.colFractions.at(c) * a, s.rowFractions.at(r) * b));
    }
    return result;
}

// The cell without its tally bars. A fully transparent tally colour means no bar, and the picture
// then takes that side too.
QRectF MosaicPainter::contentRect(const QRectF &cell, const MosaicTile &tile)
{
    const int bar = tallypalette::barWidth(cell.width(), cell.height());
    return cell.adjusted(tile.tallyLeft.alpha() > 0 ? bar : 0, 0, tile.tallyRight.alpha() > 0 ? -bar : 0, 0);
}

// The largest rectangle of the picture's proportions, centred in the cell: 1920x1080 in a cell of
// 400x300 gives k = 0.208, so 400x225 with 37.5 free above and below. An empty picture gives a
// null rectangle instead of a division by zero.
QRectF MosaicPainter::fitted(const QRectF &cell, const QSizeF &picture)
{
    if (picture.width() <= 0 || picture.height() <= 0)
        return {};
    const double k = std::min(cell.width() / picture.width(), cell.height() / picture.height());
    const QSizeF size = picture * k;
    return QRectF(cell.x() + (cell.width() - size.width()) / 2, cell.y() + (cell.height() - size.height()) / 2,
                  size.width(), size.height());
}

double MosaicPainter::bandHeight(const MosaicSnapshot &snapshot, double cellHeight)
{
    // The label size grows with cells over 300 high but never shrinks below its nominal value: a
    // size of 14 in a cell 600 high gives 1.8 * 2 * 14 = 50.4. Without labels the height is 0 and
    // what hangs below the band moves up.
    return snapshot.showLabels ? 1.8 * std::max(cellHeight / 300.0, 1.0) * snapshot.labelSize : 0.0;
}

QRectF MosaicPainter::clockRect(const QRectF &cell, int clockPos, double clockScale, double band)
{
    return ClockGeometry::inTile(cell.size(), clockPos, clockScale, band + 10).translated(cell.topLeft());
}

qsizetype MosaicPainter::meterBars(const MosaicTile &tile)
{
    const qsizetype channels = std::min(tile.levels.size(), kMeterBars);
    // NaN means no loudness bar, and without channels there is none either. Two channels with
    // loudness make 3 bars, twelve make 9.
    return channels > 0 && !std::isnan(tile.loudnessBar) ? channels + 1 : channels;
}

QRectF MosaicPainter::meterRect(const QRectF &cell, qsizetype bars, double band)
{
    bars = std::min(bars, kMeterBars + 1);
    if (bars <= 0)
        return {};
    const double barWidth = meterBarWidth(cell.width());
    // One pixel between bars and none after the last: three bars of 5 take 17.
    const double width = bars * (barWidth + 1) - 1;
    const double top = std::max(band, 28.0) + 6;
    const double height = cell.height() - top - 6;
    // Too little room gives a null rectangle: paintMeter() then draws nothing and paintLoudness()
    // moves to the cell's edge.
    if (height < 8 || width > cell.width() / 2)
        return {};
    return QRectF(cell.right() - 6 - width, cell.y() + top, width, height);
}

QRectF MosaicPainter::noSignalRect(const QRectF &cell, const MosaicTile &tile, double band)
{
    if (!tile.showClock)
        return cell;
    const double h = cell.height();
    // With a clock the words go to a strip at the opposite end: under the band when the clock is
    // at the bottom, otherwise low in the cell, from 267 to 291 in a cell 300 high.
    const double top = ClockGeometry::atBottom(tile.clockPos) ? cell.y() + band + 0.03 * h : cell.y() + 0.89 * h;
    return QRectF(cell.x(), top, cell.width(), 0.08 * h);
}

const QImage &MosaicPainter::paint(const MosaicSnapshot &snapshot, const QDateTime &now)
{
    // The returned image stays untouched until the cycle comes back to it, after as many calls as
    // there are images.
    QImage &image = m_images[m_next];
    m_next = (m_next + 1) % m_images.size();
    paintInto(image, snapshot, now);
    return image;
}

void MosaicPainter::paintInto(QImage &image, const MosaicSnapshot &snapshot, const QDateTime &now)
{
    const QList<QRectF> cellRects = cells(snapshot, image.width(), image.height());

    // Pictures first, written straight into the image; then black wherever no
    // picture landed, so that no pixel is written twice before the overlays.
    QRegion black(image.rect());
    for (int i = 0; i < cellRects.size(); ++i) {
        const MosaicTile &tile = snapshot.tiles.at(i);
        const QRectF &cell = cellRects.at(i);
        if (cell.isNull() || !showsPicture(tile))
            continue;
        const QRectF content = contentRect(cell, tile);
        const QRectF target = fitted(content, QSizeF(tile.frame.size()));
        const QRect clip = FrameScaler::coveredPixels(content);
        if (target.isEmpty() || !m_scaler.add(tile.frame, target, clip))
            continue;
        // Has to match the pixels the scaler writes. Taking away more would leave old content of
        // the buffer showing; a picture the scaler refuses keeps its area black.
        black -= FrameScaler::coveredPixels(target) & clip & image.rect();
    }
    // Runs before any overlay is drawn, as the pictures would otherwise cover them.
    m_scaler.draw(image);

    QPainter painter(&image);
    for (const QRect &r : black)
        painter.fillRect(r, Qt::black);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (int i = 0; i < cellRects.size(); ++i) {
        const QRectF &cell = cellRects.at(i);
        if (cell.isNull())
            continue;
        // paintOverlays() leaves pens, brushes and fonts changed; save and restore give each tile
        // the same starting state, and the clip keeps its drawing out of the neighbouring cells.
        painter.save();
        painter.setClipRect(cell);
        paintOverlays(painter, snapshot, snapshot.tiles.at(i), cell, now);
        painter.restore();
    }
}

// The order decides what lies on top: picture overlays, hatching and words, clock, meter and
// loudness, band, alarm, and last the tally bars, which stand outside `cell`.
void MosaicPainter::paintOverlays(QPainter &painter, const MosaicSnapshot &snapshot, const MosaicTile &tile,
                                  const QRectF &whole, const QDateTime &now)
{
    const QRectF cell = contentRect(whole, tile);
    const double h = cell.height();
    const double s = std::max(h / 300.0, 1.0) * snapshot.labelSize;
    const double band = bandHeight(snapshot, h);

    if (showsPicture(tile))
        TileOverlays::paint(painter, fitted(cell, QSizeF(tile.frame.size())), tile.overlays);

    // Lost means a source without connection, which gets the hatching. A connected source without
    // a valid frame gets only the words, and a tile without source neither.
    const bool lost = tile.hasSource && !tile.connected;
    if (lost)
        paintHatch(painter, cell);

    if (tile.hasSource && !showsPicture(tile)) {
        QFont font = FontFamilies::forMosaic(int(h * (tile.showClock ? 0.045 : 0.07)));
        font.setWeight(QFont::Bold);
        painter.setFont(font);
        const QString words = lost ? TileSignal::lostWords() : TileSignal::noPictureWords();
        const QRectF area = noSignalRect(cell, tile, band);
        if (lost) {
            // On a black plate over the stripes.
            const QFontMetricsF metrics(font);
            const QSizeF size(std::min(metrics.horizontalAdvance(words) + metrics.height(), area.width()),
                              std::min(metrics.height() * 1.4, area.height()));
            painter.fillRect(QRectF(area.center() - QPointF(size.width(), size.height()) / 2, size), Qt::black);
        }
        painter.setPen(kNoSignal);
        painter.drawText(area, Qt::AlignCenter, words);
    }

    if (tile.showClock)
        patterns::drawClock(painter, clockRect(cell, tile.clockPos, tile.clockScale, band), now);

    if (tile.hasSource) {
        paintMeter(painter, tile, cell, band);
        paintLoudness(painter, tile, cell, s, band);
    }

    if (snapshot.showLabels)
        paintBand(painter, snapshot, tile, cell, s, band);

    paintAlarm(painter, tile, cell, s, band);

    // Beside the rest, along the whole cell's sides.
    const int bar = tallypalette::barWidth(whole.width(), h);
    // h equals the whole cell's height, since contentRect() trims only the sides; the bar
    // therefore has exactly the width that was left free for it.
    if (tile.tallyLeft.alpha() > 0)
        painter.fillRect(QRectF(whole.x(), whole.y(), bar, h), tile.tallyLeft);
    if (tile.tallyRight.alpha() > 0)
        painter.fillRect(QRectF(whole.right() - bar, whole.y(), bar, h), tile.tallyRight);
}

void MosaicPainter::paintBand(QPainter &painter, const MosaicSnapshot &snapshot, const MosaicTile &tile,
                              const QRectF &cell, double s, double band)
{
    // The text tally lights the band behind the name; every text on it then
    // takes the one colour that reads on it.
    const bool lit = tile.tallyText.alpha() > 0;
    const QColor ink = lit ? tallypalette::textOn(tile.tallyText) : QColor();
    painter.fillRect(QRectF(cell.x(), cell.y(), cell.width(), band), lit ? tile.tallyText : kBand);
    const double d = 0.55 * s;
    // Ringed on a lit band, which may be of the dot's own colour.
    painter.setPen(lit ? QPen(ink, std::max(1.5, d / 8)) : QPen(Qt::NoPen));
    painter.setBrush(tile.hasSource && tile.connected ? kLive : kDead);
    painter.drawEllipse(QRectF(cell.x() + s / 2, cell.y() + (band - d) / 2, d, d));
    // The timecode at the right, the name elided in what is left.
    double timecodeWidth = 0;
    // The timecode goes with the picture: once that is no longer shown, its last value is not
    // drawn either.
    if (showsPicture(tile) && !tile.timecode.isEmpty()) {
        const QFont mono = FontFamilies::forMosaic(int(0.85 * s), true);
        painter.setFont(mono);
        timecodeWidth = painter.fontMetrics().horizontalAdvance(tile.timecode) + s / 2;
        painter.setPen(lit ? ink : kTimecode);
        painter.drawText(QRectF(cell.x(), cell.y(), cell.width() - s / 2, band), Qt::AlignRight | Qt::AlignVCenter,
                         tile.timecode);
    }
    QFont font = FontFamilies::forMosaic(int(s));
    font.setWeight(snapshot.labelBold ? QFont::Bold : QFont::Normal);
    painter.setFont(font);
    painter.setPen(lit ? ink : snapshot.labelColor);
    // Measured with the font just set. With s = 20, a cell 400 wide and 100 for the timecode, the
    // name is cut to 250 while its rectangle below has 259, so it is not clipped. The maximum
    // guards against a negative width in narrow cells.
    const QString name = painter.fontMetrics().elidedText(tile.displayName, Qt::ElideRight,
                                                          std::max(0, int(cell.width() - 2.5 * s - timecodeWidth)));
    painter.drawText(QRectF(cell.x() + d + s, cell.y(), cell.width() - s / 2 - d - s - timecodeWidth, band),
                     Qt::AlignLeft | Qt::AlignVCenter, name);
}

void MosaicPainter::paintHatch(QPainter &painter, const QRectF &area)
{
    // Stripes a tenth of the shorter side apart, at 45°, as on the tile.
    const double period = std::max(12.0, std::round(std::min(area.width(), area.height()) / 10));
    // A square with the diagonal as its side, turned about the centre, still covers the area's
    // corners at any angle.
    const double diagonal = std::ceil(std::hypot(area.width(), area.height()));
    painter.save();
    // Intersected, as replacing the clip would lift the cell's own; set before the rotation so
    // that it stays upright.
    painter.setClipRect(area, Qt::IntersectClip);
    painter.translate(area.center());
    painter.rotate(-45);
    for (double x = -diagonal / 2; x < diagonal / 2; x += period)
        painter.fillRect(QRectF(x, -diagonal / 2, period / 2, diagonal), kLostHatch);
    painter.restore();
}

void MosaicPainter::paintMeter(QPainter &painter, const MosaicTile &tile, const QRectF &cell, double band)
{
    const QRectF meter = meterRect(cell, meterBars(tile), band);
    if (meter.isNull())
        return;
    painter.fillRect(meter, kMeterBackdrop);
    const double barWidth = meterBarWidth(cell.width());
    const double span = meter.height() - 1;
    // The outer limits lie beyond the scale, so position() turns them into 0 and 1.
    const double zones[3][2] = {{-200.0, -20.0}, {-20.0, -9.0}, {-9.0, 200.0}};
    const QColor colours[3] = {MeterScale::lowColour(), MeterScale::midColour(), MeterScale::highColour()};
    for (qsizetype i = 0; i < std::min(tile.levels.size(), kMeterBars); ++i) {
        const double x = meter.x() + i * (barWidth + 1);
        const double level = MeterScale::position(tile.levels.at(i));
        for (int z = 0; z < 3; ++z) {
            const double from = MeterScale::position(zones[z][0]);
            // A level of -15 dB sits at 0.625: green fills 0 to 0.5, yellow 0.5 to 0.625, and red,
            // starting at 0.775, has to < from and is skipped.
            const double to = std::min(level, MeterScale::position(zones[z][1]));
            if (to > from)
                painter.fillRect(QRectF(x, meter.bottom() - span * to, barWidth, span * (to - from)), colours[z]);
        }
        // There may be fewer peaks than levels. A peak at the foot of the scale gets no mark.
        if (i < tile.peaks.size()) {
            const double peakDb = tile.peaks.at(i);
            const double peak = MeterScale::position(peakDb);
            if (peak > 0)
                painter.fillRect(QRectF(x, meter.bottom() - span * peak - 1, barWidth, 2), MeterScale::colour(peakDb));
        }
    }
    // True only when meterBars() counted a loudness bar, which takes the slot after the last
    // channel. It uses the channels' scale, so -23 stands at 0.44, in a single colour.
    if (meterBars(tile) > std::min(tile.levels.size(), kMeterBars)) {
        const double x = meter.x() + std::min(tile.levels.size(), kMeterBars) * (barWidth + 1);
        const double level = MeterScale::position(tile.loudnessBar);
        painter.fillRect(QRectF(x, meter.bottom() - span * level, barWidth, span * level), tile.loudnessColour);
    }
}

void MosaicPainter::paintLoudness(QPainter &painter, const MosaicTile &tile, const QRectF &cell, double s, double band)
{
    // As on the tile: only where there is room for it beside the meter.
    if (tile.loudnessText.isEmpty() || cell.width() < 200 || cell.height() < 90)
        return;
    const QRectF meter = meterRect(cell, meterBars(tile), band);
    // The box ends 4 pixels left of the meter, found with the same call as in paintMeter(), or 6
    // from the cell's edge when there is no meter.
    const double right = meter.isNull() ? cell.right() - 6 : meter.left() - 4;
    QFont font = FontFamilies::forMosaic(std::max(9, int(0.9 * s)), true);
    font.setWeight(QFont::Bold);
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(tile.loudnessText) + 8, metrics.height() + 2);
    const QRectF box(right - size.width(), cell.bottom() - 6 - size.height(), size.width(), size.height());
    painter.save();
    painter.setPen(Qt::NoPen);
    // As on the tile: dark enough over a white picture for the red reading.
    painter.setBrush(QColor(0, 0, 0, 230));
    painter.drawRoundedRect(box, 3, 3);
    painter.setFont(font);
    painter.setPen(tile.loudnessColour);
    painter.drawText(box, Qt::AlignCenter, tile.loudnessText);
    painter.restore();
}

void MosaicPainter::paintAlarm(QPainter &painter, const MosaicTile &tile, const QRectF &cell, double s, double band)
{
    if (tile.alarmText.isEmpty() || tile.alarmColour.alpha() == 0)
        return;
    const int w = alarmFrameWidth(cell.width());
    painter.save();
    // Only the frame changes colour for a lost source; the pill below keeps the alarm's own.
    painter.setPen(QPen(tile.lostAlarm ? kLostFrame : tile.alarmColour, w, Qt::SolidLine, Qt::SquareCap,
                        Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its outline, so moving in by half its width keeps the whole frame inside
    // the cell.
    painter.drawRect(cell.adjusted(w / 2.0, w / 2.0, -w / 2.0, -w / 2.0));
    // The alarm's text in a pill of its colour under the band, as on the tile.
    QFont font = FontFamilies::forMosaic(int(0.85 * s));
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    const QString text = QStringLiteral("⚠ ") + tile.alarmText;
    const QFontMetricsF metrics(font);
    const double height = metrics.height() + 0.4 * s;
    // Capped so that the pill stays 2 pixels clear of the frame on either side; the text is then
    // elided to the pill less its 0.6 * s margins.
    const double width = std::min(metrics.horizontalAdvance(text) + 1.2 * s, cell.width() - 2 * w - 4);
    const QRectF pill(cell.center().x() - width / 2, cell.y() + band + 6, width, height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tile.alarmColour);
    painter.drawRoundedRect(pill, height / 2, height / 2);
    painter.setPen(Qt::black);
    painter.drawText(pill.adjusted(0.6 * s, 0, -0.6 * s, 0), Qt::AlignCenter,
                     metrics.elidedText(text, Qt::ElideRight, pill.width() - 1.2 * s));
    painter.restore();
}
