#include "FrameWait.h"

#include "FrameCounter.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

bool FrameWait::waitFor(QQuickItem *item, int timeout)
{
    QQuickWindow *window = item ? item->window() : nullptr;
    if (!window)
        return false;
    FrameCounter *frames = FrameCounter::of(window);
    const int mark = frames->synchronised();
    window->update();
    return QTest::qWaitFor([&] { return frames->drawnSince(mark); }, timeout);
}
