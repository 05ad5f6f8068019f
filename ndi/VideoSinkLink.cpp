#include "VideoSinkLink.h"

#include "NdiReceiver.h"

#include <QVideoSink>

VideoSinkLink::VideoSinkLink(QObject *parent)
    : QObject(parent)
{}

VideoSinkLink::~VideoSinkLink() { detach(); }

void VideoSinkLink::setReceiver(QObject *receiver)
{
    if (receiver == m_receiver)
        return;
    m_receiver = receiver;
    emit receiverChanged();
    sync();
}

QObject *VideoSinkLink::videoSink() const { return m_sink.data(); }

void VideoSinkLink::setVideoSink(QObject *object)
{
    auto *sink = qobject_cast<QVideoSink *>(object);
    if (sink == m_sink)
        return;
    m_sink = sink;
    emit videoSinkChanged();
    sync();
}

void VideoSinkLink::setActive(bool on)
{
    if (on == m_active)
        return;
    m_active = on;
    emit activeChanged();
    sync();
}

NdiReceiver *VideoSinkLink::attached() const { return m_attachedReceiver; }

void VideoSinkLink::classBegin() { m_complete = false; }

void VideoSinkLink::componentComplete()
{
    m_complete = true;
    sync();
}

void VideoSinkLink::sync()
{
    if (!m_complete)
        return;
    NdiReceiver *wanted = m_active && m_sink ? qobject_cast<NdiReceiver *>(m_receiver.data()) : nullptr;
    QVideoSink *sink = wanted ? m_sink.data() : nullptr;
    if (wanted == m_attachedReceiver && sink == m_attachedSink.data())
        return;
    detach();
    if (!wanted)
        return;
    m_attachedReceiver = wanted;
    m_attachedSink = sink;
    wanted->attachSink(sink);
    // The video item may go before this object: the receiver must not keep the sink.
    m_sinkGone = connect(sink, &QObject::destroyed, this, [this] { detach(); });
    emit attachedChanged();
}

void VideoSinkLink::detach()
{
    if (!m_attachedSink && !m_attachedReceiver)
        return;
    disconnect(m_sinkGone);
    // A sink on its way out is no longer in the receiver's list (a guarded
    // pointer there reads null already): only the empty entries are dropped then.
    if (m_attachedReceiver)
        m_attachedReceiver->detachSink(m_attachedSink.data());
    m_attachedReceiver = nullptr;
    m_attachedSink = nullptr;
    emit attachedChanged();
}
