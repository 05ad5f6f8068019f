#include "Slot.h"

#include <QSettings>

#include <algorithm>
#include <utility>

Slot::Slot(int index, QObject *parent)
    : QObject(parent)
    , m_index(index)
{
    QSettings s;
    m_sourceName = s.value(key("source")).toString();
    m_alias = s.value(key("alias")).toString();
    m_forwardEnabled = s.value(key("forward"), false).toBool();
    m_outputName = s.value(key("forwardName")).toString();
    m_showClock = s.value(key("clock"), false).toBool();
    m_clockPos = s.value(key("clockPos"), 2).toInt();
    m_clockScale = s.value(key("clockScale"), 0.35).toDouble();
    syncForward();
}

Slot::~Slot()
{
    m_receiver.removeRawSink(-1);
    // Joins the receive thread: no callback can run once the sender goes.
    m_receiver.stop();
    std::lock_guard lock(m_forwardMutex);
    if (m_forwardSender)
        ndi::api().send_destroy(std::exchange(m_forwardSender, nullptr));
    m_forwardSenderName.clear();
}

QString Slot::key(const char *name) const
{
    return QStringLiteral("slots/%1/%2").arg(m_index).arg(QLatin1String(name));
}

void Slot::persist(const char *name, const QVariant &value) const
{
    QSettings().setValue(key(name), value);
}

void Slot::setSourceName(const QString &name)
{
    if (name == m_sourceName)
        return;
    m_sourceName = name;
    persist("source", name);
    emit sourceNameChanged();
    emit displayNameChanged();
    syncForward();
}

void Slot::setAlias(const QString &value)
{
    const QString alias = value == m_sourceName ? QString() : value.trimmed();
    if (alias == m_alias)
        return;
    m_alias = alias;
    persist("alias", alias);
    emit aliasChanged();
    emit displayNameChanged();
    syncForward();
}

QString Slot::displayName() const
{
    if (!m_alias.isEmpty())
        return m_alias;
    if (!m_sourceName.isEmpty())
        return m_sourceName;
    return QStringLiteral("— aucune —");
}

void Slot::setForwardEnabled(bool on)
{
    if (on == m_forwardEnabled)
        return;
    m_forwardEnabled = on;
    persist("forward", on);
    syncForward();
}

void Slot::setOutputName(const QString &value)
{
    const QString name = value.trimmed();
    if (name == m_outputName)
        return;
    m_outputName = name;
    persist("forwardName", name);
    syncForward();
}

QString Slot::effectiveOutputName() const
{
    if (!m_outputName.isEmpty())
        return m_outputName;
    return QStringLiteral("HLR – %1").arg(displayName());
}

void Slot::syncForward()
{
    const QByteArray wanted =
        m_forwardEnabled && !m_sourceName.isEmpty() ? effectiveOutputName().toUtf8() : QByteArray();
    ndi::SendInstance retired = nullptr;
    bool renamed = false;
    {
        std::lock_guard lock(m_forwardMutex);
        if (wanted != m_forwardSenderName) {
            retired = std::exchange(m_forwardSender, nullptr);
            m_forwardSenderName = wanted;
            renamed = true;
        }
    }
    // Only this thread changes the record, so the slow runtime calls can run
    // outside the lock; callbacks meanwhile find no sender and send nothing.
    if (retired)
        ndi::api().send_destroy(retired);
    if (renamed && !wanted.isEmpty()) {
        const ndi::SendSettings settings{wanted.constData(), nullptr, true, true};
        ndi::SendInstance created = ndi::api().send_create(&settings);
        std::lock_guard lock(m_forwardMutex);
        m_forwardSender = created;
    }
    // The record's lock is released here: no thread holds it together with the receiver's.
    if (wanted.isEmpty()) {
        m_receiver.removeRawSink(-1);
    } else {
        m_receiver.addRawSink(
            -1, [this](const ndi::VideoFrame *frame) { forwardVideo(frame); },
            [this](const ndi::AudioFrame *frame) { forwardAudio(frame); });
    }
    emit forwardChanged();
}

void Slot::forwardVideo(const ndi::VideoFrame *frame)
{
    std::lock_guard lock(m_forwardMutex);
    if (m_forwardSender)
        ndi::api().send_send_video_v2(m_forwardSender, frame);
}

void Slot::forwardAudio(const ndi::AudioFrame *frame)
{
    std::lock_guard lock(m_forwardMutex);
    if (m_forwardSender)
        ndi::api().send_send_audio_v3(m_forwardSender, frame);
}

void Slot::setShowClock(bool on)
{
    if (on == m_showClock)
        return;
    m_showClock = on;
    persist("clock", on);
    emit clockChanged();
}

void Slot::setClockPos(int pos)
{
    pos = std::clamp(pos, 0, 4);
    if (pos == m_clockPos)
        return;
    m_clockPos = pos;
    persist("clockPos", pos);
    emit clockChanged();
}

void Slot::setClockScale(double scale)
{
    if (qFuzzyCompare(scale, m_clockScale))
        return;
    m_clockScale = scale;
    persist("clockScale", scale);
    emit clockChanged();
}
