#include "Tile.h"

#include "ClockGeometry.h"

#include "TileOverlays.h"
#include "settings/SettingsTable.h"
#include "tally/TallyPalette.h"

#include <algorithm>
#include <utility>

static_assert(settingstable::tile::clockPos.fallback == ClockGeometry::DefaultPosition);
static_assert(settingstable::tile::overlays.mask == TileOverlays::AllMarks);

Tile::Tile(int index, QObject *parent)
    : QObject(parent)
    , m_index(index)
{
    namespace row = settingstable::tile;
    const QString n = part();
    m_sourceName = row::source.read(n);
    m_alias = row::alias.read(n);
    m_forwardEnabled = row::forward.read(n);
    m_outputName = row::forwardName.read(n);
    m_showClock = row::clock.read(n);
    m_clockPos = row::clockPos.read(n);
    m_clockScale = row::clockScale.read(n);
    m_overlays = row::overlays.read(n);
    m_tslIndex = row::tslIndex.readOr(index + 1, n);
    m_umdLabel = row::umdLabel.read(n);
    m_alarmFrozen = row::alarmFrozen.read(n);
    m_alarmSilence = row::alarmSilence.read(n);
    m_alarmBlack = row::alarmBlack.read(n);
    m_alarmLost = row::alarmLost.read(n);
    m_alarmLoudness = row::alarmLoudness.read(n);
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

QString Tile::part() const { return QString::number(m_index); }

void Tile::setSourceName(const QString &name)
{
    if (name == m_sourceName)
        return;
    m_sourceName = name;
    settingstable::tile::source.write(name, part());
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
    settingstable::tile::alias.write(alias, part());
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
    settingstable::tile::forward.write(on, part());
    syncForward();
}

void Tile::setOutputName(const QString &value)
{
    const QString name = value.trimmed();
    if (name == m_outputName)
        return;
    m_outputName = name;
    settingstable::tile::forwardName.write(name, part());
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
    settingstable::tile::clock.write(on, part());
    emit clockChanged();
}

void Tile::setClockPos(int pos)
{
    pos = std::clamp(pos, 0, 4);
    if (pos == m_clockPos)
        return;
    m_clockPos = pos;
    settingstable::tile::clockPos.write(pos, part());
    emit clockChanged();
}

void Tile::setClockScale(double scale)
{
    if (qFuzzyCompare(scale, m_clockScale))
        return;
    m_clockScale = scale;
    settingstable::tile::clockScale.write(scale, part());
    emit clockChanged();
}

void Tile::setOverlays(int marks)
{
    marks &= TileOverlays::AllMarks;
    if (marks == m_overlays)
        return;
    m_overlays = marks;
    settingstable::tile::overlays.write(marks, part());
    emit overlaysChanged();
}

void Tile::setOverlay(int mark, bool on) { setOverlays(on ? m_overlays | mark : m_overlays & ~mark); }

void Tile::setTslIndex(int index)
{
    index = std::clamp(index, 0, 65534);
    if (index == m_tslIndex)
        return;
    m_tslIndex = index;
    settingstable::tile::tslIndex.write(index, part());
    emit tslChanged();
}

void Tile::setUmdLabel(bool on)
{
    if (on == m_umdLabel)
        return;
    m_umdLabel = on;
    settingstable::tile::umdLabel.write(on, part());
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

void Tile::setAlarm(bool &member, const storedvalues::Flag &row, bool on)
{
    if (on == member)
        return;
    member = on;
    row.write(on, part());
    emit alarmsChanged();
}

void Tile::setAlarmFrozen(bool on) { setAlarm(m_alarmFrozen, settingstable::tile::alarmFrozen, on); }

void Tile::setAlarmSilence(bool on) { setAlarm(m_alarmSilence, settingstable::tile::alarmSilence, on); }

void Tile::setAlarmBlack(bool on) { setAlarm(m_alarmBlack, settingstable::tile::alarmBlack, on); }

void Tile::setAlarmLost(bool on) { setAlarm(m_alarmLost, settingstable::tile::alarmLost, on); }

void Tile::setAlarmLoudness(bool on) { setAlarm(m_alarmLoudness, settingstable::tile::alarmLoudness, on); }
