#include "FallbackPicture.h"

#include "picture/BundledFonts.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QRectF>

#include <array>

namespace fallback {

namespace {

QFont captionFont()
{
    QFont font = BundledFonts::font(60);
    font.setWeight(QFont::Bold);
    return font;
}

void paintBars(QPainter &p)
{
    static constexpr std::array<QRgb, 7> top = {qRgb(191, 191, 191), qRgb(191, 191, 0), qRgb(0, 191, 191),
                                                qRgb(0, 191, 0),     qRgb(191, 0, 191), qRgb(191, 0, 0),
                                                qRgb(0, 0, 191)};
    static constexpr std::array<QRgb, 7> middle = {qRgb(0, 0, 191),    qRgb(20, 20, 20),  qRgb(191, 0, 191),
                                                   qRgb(20, 20, 20),   qRgb(0, 191, 191), qRgb(20, 20, 20),
                                                   qRgb(191, 191, 191)};
    static constexpr std::array<QRgb, 4> bottom = {qRgb(0, 33, 76), qRgb(255, 255, 255), qRgb(50, 0, 106),
                                                   qRgb(20, 20, 20)};

    const double w = Width / 7.0;
    const double topHeight = Height * 0.67;
    const double middleHeight = Height * 0.08;
    for (int k = 0; k < 7; ++k) {
        // One pixel wider than the pitch so that no seam shows between bars.
        p.fillRect(QRectF(k * w, 0, w + 1, topHeight), QColor(top[k]));
        p.fillRect(QRectF(k * w, topHeight, w + 1, middleHeight), QColor(middle[k]));
    }
    for (int k = 0; k < 4; ++k)
        p.fillRect(QRectF(k * 480.0, 810.0, 481.0, 270.0), QColor(bottom[k]));
}

} // namespace

QRect captionBox(const QString &label)
{
    const QRect text = QFontMetrics(captionFont()).boundingRect(label);
    const int boxWidth = text.width() + 48;
    const int boxHeight = text.height() + 24;
    return QRect((Width - boxWidth) / 2, (Height - boxHeight) / 2, boxWidth, boxHeight);
}

QImage picture(bool bars, const QString &label)
{
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(Qt::black);
    if (!bars)
        return image;
    QPainter p(&image);
    paintBars(p);
    const QRect box = captionBox(label);
    p.fillRect(box, QColor(0, 0, 0, 185));
    p.setFont(captionFont());
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, label);
    return image;
}

} // namespace fallback
