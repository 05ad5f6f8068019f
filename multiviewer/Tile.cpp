#include "Tile.h"

#include "ClockGeometry.h"

#include "TileOverlays.h"
#include "tally/TallyPalette.h"

#include <QSettings>

#include <algorithm>
#include <utility>

Tile::Tile(int index, QObject *parent)
    : QObject(parent)
    , m_index(index)
{
    QSettings s;
    m_sourceName = s.value(key("source")).toString();
    m_alias = s.value(key("alias")).toString();
    m_forwardEnabled = s.value(key("forward"), false).toBool();
    m_outputName = s.value(key("forwardName")).toString();
    m_showClock = s.value(key("clock"), false).toBool();
    m_clockPos = s.value(key("clockPos"), int(ClockGeometry::DefaultPosition)).toInt();
    m_clockScale = s.value(key("clockScale"), 0.35).toDouble();
    m_overlays = s.value(key("overlays"), 0).toInt() & TileOverlays::AllMarks;
    m_tslIndex = s.value(key("tslIndex"), index + 1).toInt();
    m_umdLabel = s.value(key("umdLabel"), true).toBool();
    m_alarmFrozen = s.value(key("alarmFrozen"), false).toBool();
    m_alarmSilence = s.value(key("alarmSilence"), false).toBool();
    m_alarmBlack = s.value(key("alarmBlack"), false).toBool();
    m_alarmLost = s.value(key("alarmLost"), false).toBool();
    m_alarmLoudness = s.value(key("alarmLoudness"), false).toBool();
    m_alarms = new TileAlarms(this);
    connect(this, &Tile::displayNameChanged, this, &Tile::labelChanged);
    syncForward();
}

Tile::~Tile()
{
    delete m_alarms;
    m_alarms = nullptr;
    m_forwardSink.reset();
    // Joins the receive thread: no callback can run once the sender goes.
    m_receiver.stop();
    m_forward.setName(QByteArray());
}

QString Tile::key(const char *name) const
{
    return QStringLiteral("slots/%1/%2").arg(m_index).arg(QLatin1String(name));
}

void Tile::persist(const char *name, const QVariant &value) const { QSettings().setValue(key(name), value); }

void Tile::setSourceName(const QString &name)
{
    if (name == m_sourceName)
        return;
    m_sourceName = name;
    persist("source", name);
    emit sourceNameChanged();
    emit displayNameChanged();
    syncForward();
}

void Tile::setAlias(const QString &value)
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

QString Tile::displayName() const
{
    if (!m_alias.isEmpty())
        return m_alias;
    if (!m_sourceName.isEmpty())
        return m_sourceName;
    return QStringLiteral("— aucune —");
}

void Tile::setForwardEnabled(bool on)
{
    if (on == m_forwardEnabled)
        return;
    m_forwardEnabled = on;
    persist("forward", on);
    syncForward();
}

void Tile::setOutputName(const QString &value)
{
    const QString name = value.trimmed();
    if (name == m_outputName)
        return;
    m_outputName = name;
    persist("forwardName", name);
    syncForward();
}

QString Tile::effectiveOutputName() const
{
    if (!m_outputName.isEmpty())
        return m_outputName;
    return QStringLiteral("HLR – %1").arg(displayName());
}

void Tile::syncForward()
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

void Tile::setShowClock(bool on)
{
    if (on == m_showClock)
        return;
    m_showClock = on;
    persist("clock", on);
    emit clockChanged();
}

void Tile::setClockPos(int pos)
{
    pos = std::clamp(pos, 0, 4);
    if (pos == m_clockPos)
        return;
    m_clockPos = pos;
    persist("clockPos", pos);
    emit clockChanged();
}

void Tile::setClockScale(double scale)
{
    if (qFuzzyCompare(scale, m_clockScale))
        return;
    m_clockScale = scale;
    persist("clockScale", scale);
    emit clockChanged();
}

void Tile::setOverlays(int marks)
{
    marks &= TileOverlays::AllMarks;
    if (marks == m_overlays)
        return;
    m_overlays = marks;
    persist("overlays", marks);
    emit overlaysChanged();
}

void Tile::setOverlay(int mark, bool on) { setOverlays(on ? m_overlays | mark : m_overlays & ~mark); }

void Tile::setTslIndex(int index)
{
    index = std::clamp(index, 0, 65534);
    if (index == m_tslIndex)
        return;
    m_tslIndex = index;
    persist("tslIndex", index);
    emit tslChanged();
}

void Tile::setUmdLabel(bool on)
{
    if (on == m_umdLabel)
        return;
    m_umdLabel = on;
    persist("umdLabel", on);
    emit tslChanged();
    if (!m_umdText.isEmpty())
        emit labelChanged();
}

void Tile::setTally(const TallyState &tally, const std::optional<QString> &text)
{
    const QString umd = text.value_or(m_umdText);
    if (tally == m_tally && umd == m_umdText)
        return;
    const QString before = label();
    const bool program = m_tally.program();
    const bool preview = m_tally.preview();
    m_tally = tally;
    m_umdText = umd;
    emit tallyChanged();
    if (label() != before)
        emit labelChanged();
    if (tally.program() != program || tally.preview() != preview)
        m_receiver.setTally(tally.program(), tally.preview());
}

QString Tile::label() const { return m_umdLabel && !m_umdText.isEmpty() ? m_umdText : displayName(); }

QString Tile::wallLabel() const
{
    if ((m_umdLabel && !m_umdText.isEmpty()) || !m_alias.isEmpty() || !m_hostShared)
        return label();
    const QString own = ownNameOf(m_sourceName);
    return own.isEmpty() ? label() : own;
}

void Tile::setHostShared(bool shared)
{
    if (shared == m_hostShared)
        return;
    const QString before = wallLabel();
    m_hostShared = shared;
    if (wallLabel() != before)
        emit labelChanged();
}

namespace {

// Where " (" opens the own part of "MACHINE (own)", or -1.
qsizetype ownPartStart(const QString &fullName)
{
    if (!fullName.endsWith(QLatin1Char(')')))
        return -1;
    const qsizetype open = fullName.indexOf(QLatin1String(" ("));
    return open > 0 && open + 2 < fullName.size() - 1 ? open : -1;
}

} // namespace

QString Tile::hostOf(const QString &fullName)
{
    const qsizetype open = ownPartStart(fullName);
    return open < 0 ? QString() : fullName.left(open);
}

QString Tile::ownNameOf(const QString &fullName)
{
    const qsizetype open = ownPartStart(fullName);
    return open < 0 ? QString() : fullName.mid(open + 2, fullName.size() - open - 3);
}

bool Tile::oneHost(const QStringList &fullNames)
{
    QString host;
    for (const QString &name : fullNames) {
        if (name.isEmpty())
            continue;
        const QString h = hostOf(name);
        if (h.isEmpty() || (!host.isEmpty() && h.compare(host, Qt::CaseInsensitive) != 0))
            return false;
        host = h;
    }
    return !host.isEmpty();
}

QColor Tile::tallyLeft() const { return tallypalette::colour(m_tally.lit(m_tally.left), m_tally.brightness); }

QColor Tile::tallyRight() const { return tallypalette::colour(m_tally.lit(m_tally.right), m_tally.brightness); }

QColor Tile::tallyText() const { return tallypalette::colour(m_tally.lit(m_tally.text), m_tally.brightness); }

QColor Tile::tallyInk() const
{
    const QColor band = tallyText();
    return band.alpha() > 0 ? tallypalette::textOn(band) : QColor(Qt::transparent);
}

void Tile::setAlarm(bool &member, const char *name, bool on)
{
    if (on == member)
        return;
    member = on;
    persist(name, on);
    emit alarmsChanged();
}

void Tile::setAlarmFrozen(bool on) { setAlarm(m_alarmFrozen, "alarmFrozen", on); }

void Tile::setAlarmSilence(bool on) { setAlarm(m_alarmSilence, "alarmSilence", on); }

void Tile::setAlarmBlack(bool on) { setAlarm(m_alarmBlack, "alarmBlack", on); }

void Tile::setAlarmLost(bool on) { setAlarm(m_alarmLost, "alarmLost", on); }

void Tile::setAlarmLoudness(bool on) { setAlarm(m_alarmLoudness, "alarmLoudness", on); }
