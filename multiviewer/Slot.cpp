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
    m_forwardSink.reset();
    // Joins the receive thread: no callback can run once the sender goes.
    m_receiver.stop();
    m_forward.setName(QByteArray());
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
    m_forward.setName(wanted);
    // The sender's locks are released here: no thread holds one together with the receiver's.
    if (wanted.isEmpty()) {
        m_forwardSink.reset();
    } else if (!m_forwardSink.active()) {
        m_forwardSink = m_receiver.subscribeRaw([this](const ndi::VideoFrame *frame) { m_forward.sendVideo(*frame); },
                                                [this](const ndi::AudioFrame *frame) { m_forward.sendAudio(*frame); });
    }
    emit forwardChanged();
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
