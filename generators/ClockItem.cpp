#include "ClockItem.h"

#include "picture/Patterns.h"

ClockItem::ClockItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    m_timer.setInterval(500);
    connect(&m_timer, &QTimer::timeout, this, [this] { update(); });
    m_timer.start();
}

void ClockItem::paint(QPainter *painter) { patterns::drawClock(*painter, boundingRect(), m_clock.now()); }
