#pragma once

#include <QObject>

class QQuickItem;

// What the QML cases call, as `frames`, instead of Qt Quick Test's
// waitForRendering(), which connects an object on the GUI thread's stack to
// the render thread's frameSwapped() and lets the render thread call it after
// it is gone. The counting is the window's own (FrameCounter).
class FrameWait : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    /// Asks `item`'s window for a frame and runs the event loop, at most
    /// `timeout` ms, until a frame with everything changed before the call is
    /// swapped; false if none came (no window, hidden, or too slow).
    Q_INVOKABLE bool waitFor(QQuickItem *item, int timeout = 5000);
};
