#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

class NdiReceiver;
class QVideoSink;

// Hands a receiver's pictures to a video sink while it is active: the sink is
// attached to at most one receiver, moves when the receiver changes, and is
// detached when it stops being active or when this object goes. Any object
// other than a receiver shows nothing.
class VideoSinkLink : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(QObject *receiver READ receiver WRITE setReceiver NOTIFY receiverChanged)
    /// A QVideoSink (typed QObject: the QML tools know no QVideoSink type).
    Q_PROPERTY(QObject *videoSink READ videoSink WRITE setVideoSink NOTIFY videoSinkChanged)
    /// Typically the video item's visibility: a hidden item costs its receiver no delivery.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    /// The receiver the sink is attached to now, or null.
    Q_PROPERTY(NdiReceiver *attached READ attached NOTIFY attachedChanged)

public:
    explicit VideoSinkLink(QObject *parent = nullptr);
    ~VideoSinkLink() override;

    QObject *receiver() const { return m_receiver; }
    void setReceiver(QObject *receiver);
    QObject *videoSink() const;
    void setVideoSink(QObject *sink);
    bool active() const { return m_active; }
    void setActive(bool on);
    NdiReceiver *attached() const;

    void classBegin() override;
    void componentComplete() override;

signals:
    void receiverChanged();
    void videoSinkChanged();
    void activeChanged();
    void attachedChanged();

private:
    void sync();
    void detach();

    QPointer<QObject> m_receiver;
    QPointer<QVideoSink> m_sink;
    bool m_active = true;
    // Made in C++, it links at once; from QML, once every property is set.
    bool m_complete = true;
    // What is attached now; a sink that goes first is detached as it goes.
    QPointer<NdiReceiver> m_attachedReceiver;
    QPointer<QVideoSink> m_attachedSink;
    QMetaObject::Connection m_sinkGone;
};
