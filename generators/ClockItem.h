#pragma once

#include "picture/LocalClock.h"

#include <QQuickPaintedItem>
#include <QTimer>

// The radio clock as a UI element, showing the local time; repainted twice a
// second so the seconds are never more than half a second late.
class ClockItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit ClockItem(QQuickItem *parent = nullptr);

    void paint(QPainter *painter) override;

private:
    QTimer m_timer{this};
    LocalClock m_clock;
};
