/*
 * Chooses the receiver the viewer shows and runs a private one when the pool has none for the
 * viewed input. The view calls record what is wanted and end in refresh(), which works out the
 * choice afresh from the kind, the pool and the count of visible users.
 */
#include "RouterViewer.h"

#include "RouterOutput.h"

#include "settings/SettingsTable.h"

#include <QQmlEngine>

#include <algorithm>
#include <utility>

RouterViewer::RouterViewer(std::function<NdiReceiver *(const QString &)> pooled,
                           std::function<const RouterOutput *(int)> output, QObject *parent)
    : QObject(parent)
    , m_pooled(std::move(pooled))
    , m_outputAt(std::move(output))
{
    // The receiver is a member, so the QML engine must not delete it once QML gets hold of it.
    QQmlEngine::setObjectOwnership(&m_ownReceiver, QQmlEngine::CppOwnership);
    m_full = settingstable::router::viewerFull.read();
    m_shown = settingstable::router::viewerShown.read();
    m_width = settingstable::router::viewerWidth.read();
}

void RouterViewer::viewInput(const QString &source)
{
    m_kind = QStringLiteral("input");
    m_input = source;
    // Opening a view reveals the viewer without storing that, unlike setShown().
    m_shown = true;
    emit changed();
    refresh();
}

void RouterViewer::viewOutput(int index)
{
    m_kind = QStringLiteral("output");
    m_output = index;
    m_shown = true;
    emit changed();
    refresh();
}

void RouterViewer::close()
{
    m_kind.clear();
    emit changed();
    refresh();
}

void RouterViewer::appeared()
{
    ++m_users;
    refresh();
}

void RouterViewer::disappeared()
{
    // The floor at zero keeps a surplus call from cancelling a later appeared().
    m_users = std::max(0, m_users - 1);
    refresh();
}

void RouterViewer::refresh()
{
    NdiReceiver *shown = nullptr;
    QString wanted;
    if (m_users > 0) {
        if (m_kind == QLatin1String("input") && !m_input.isEmpty()) {
            shown = m_pooled(m_input);
            // Only an input falls back to the private receiver; an output without a pooled source
            // shows nothing.
            if (!shown) {
                wanted = m_input;
                shown = &m_ownReceiver;
            }
        } else if (m_kind == QLatin1String("output")) {
            const RouterOutput *output = m_outputAt(m_output);
            if (output && output->enabled() && !output->source().isEmpty())
                shown = m_pooled(output->source());
        }
    }

    // Reception restarts only when the source differs. Once the pool serves the input, `wanted` is
    // empty and the private receiver just stops.
    if (wanted != m_ownSource) {
        m_ownReceiver.stop();
        m_ownSource = wanted;
        if (!wanted.isEmpty())
            m_ownReceiver.start(wanted, m_full);
    }

    if (shown != m_receiver.data()) {
        m_receiver = shown;
        emit changed();
    }
}

void RouterViewer::setFull(bool on)
{
    if (on == m_full)
        return;
    m_full = on;
    settingstable::router::viewerFull.write(on);
    if (!m_ownSource.isEmpty())
        m_ownReceiver.start(m_ownSource, m_full);
    emit changed();
}

void RouterViewer::setShown(bool on)
{
    if (on == m_shown)
        return;
    m_shown = on;
    settingstable::router::viewerShown.write(on);
    emit changed();
}

void RouterViewer::setDetached(bool on)
{
    if (on == m_detached)
        return;
    m_detached = on;
    emit changed();
}

void RouterViewer::setWidth(double w)
{
    // Clamping before the comparison means a drag past the limit writes once: 800 and then 900
    // both give 760.
    w = std::clamp(w, 300.0, 760.0);
    if (qFuzzyCompare(w, m_width))
        return;
    m_width = w;
    settingstable::router::viewerWidth.write(w);
    emit changed();
}
