#pragma once

#include "ndi/NdiReceiver.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class RouterOutput;

// The router's viewer: what it shows (an input or an output), the receiver it
// shows it with, and its stored options ("viewer/full", "viewer/shown",
// "viewer/width"). A routed source is shown through its pool receiver; an
// input that is not routed gets the viewer's own receiver, running only while
// a view of it is on screen.
class RouterViewer : public QObject
{
    Q_OBJECT

public:
    /// `pooled`: the pool receiver of a source, if any; `output`: an active output by index.
    RouterViewer(std::function<NdiReceiver *(const QString &)> pooled, std::function<const RouterOutput *(int)> output,
                 QObject *parent = nullptr);

    QString kind() const { return m_kind; }
    QString input() const { return m_input; }
    int output() const { return m_output; }
    NdiReceiver *receiver() const { return m_receiver; }
    bool full() const { return m_full; }
    void setFull(bool on);
    bool shown() const { return m_shown; }
    void setShown(bool on);
    bool detached() const { return m_detached; }
    void setDetached(bool on);
    double width() const { return m_width; }
    void setWidth(double w);
    int users() const { return m_users; }

    void viewInput(const QString &source);
    void viewOutput(int index);
    void close();
    void appeared();
    void disappeared();
    /// The routes or the pool changed: picks the receiver again.
    void refresh();
    /// Ends the viewer's own reception and waits for it.
    void stop() { m_ownReceiver.stop(); }

signals:
    void changed();

private:
    const std::function<NdiReceiver *(const QString &)> m_pooled;
    const std::function<const RouterOutput *(int)> m_outputAt;
    QString m_kind;
    QString m_input;
    int m_output = -1;
    // Guarded: a pool receiver may leave the pool between two refreshes.
    QPointer<NdiReceiver> m_receiver;
    bool m_full = false;
    bool m_shown = true;
    bool m_detached = false;
    double m_width = 360.0;
    NdiReceiver m_ownReceiver;
    QString m_ownSource;
    int m_users = 0;
};
