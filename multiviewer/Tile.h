#pragma once

#include "ndi/NdiReceiver.h"
#include "ndi/NdiSender.h"
#include "ClockGeometry.h"
#include "TileAlarms.h"
#include "tally/TallyState.h"

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <optional>

namespace storedvalues {
struct Flag;
} // namespace storedvalues

// One tile of the multiviewer: its source, the name it shows, its radio-clock
// settings, its per-tile output switch and its TSL index, each persisted under
// slots/<index>/; and the tally and label the switcher gives it, which are not.
class Tile : public QObject
{
    Q_OBJECT
    // Shown by the QML item TileView.
    QML_ELEMENT
    QML_UNCREATABLE("Créé par App")

    Q_PROPERTY(int index READ index CONSTANT)
    Q_PROPERTY(QString sourceName READ sourceName NOTIFY sourceNameChanged)
    Q_PROPERTY(QString alias READ alias WRITE setAlias NOTIFY aliasChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged)
    Q_PROPERTY(NdiReceiver *receiver READ receiver CONSTANT)
    Q_PROPERTY(bool forwardEnabled READ forwardEnabled NOTIFY forwardChanged)
    Q_PROPERTY(QString outputName READ outputName WRITE setOutputName NOTIFY forwardChanged)
    Q_PROPERTY(QString effectiveOutputName READ effectiveOutputName NOTIFY forwardChanged)
    /// Why the tile's output, on, publishes nothing ("Nom déjà utilisé sur le réseau").
    Q_PROPERTY(QString forwardProblem READ forwardProblem NOTIFY forwardChanged)
    Q_PROPERTY(bool showClock READ showClock WRITE setShowClock NOTIFY clockChanged)
    /// A ClockGeometry::Position.
    Q_PROPERTY(int clockPos READ clockPos WRITE setClockPos NOTIFY clockChanged)
    Q_PROPERTY(double clockScale READ clockScale WRITE setClockScale NOTIFY clockChanged)
    /// The marks laid over the picture and the timecode in the header (TileOverlays marks, or-ed).
    Q_PROPERTY(int overlays READ overlays WRITE setOverlays NOTIFY overlaysChanged)
    /// The display index the switcher addresses this tile by (TSL), 0-65534.
    Q_PROPERTY(int tslIndex READ tslIndex WRITE setTslIndex NOTIFY tslChanged)
    /// Whether a label from the switcher replaces the tile's own while there is one.
    Q_PROPERTY(bool umdLabel READ umdLabel WRITE setUmdLabel NOTIFY tslChanged)
    Q_PROPERTY(QString umdText READ umdText NOTIFY tallyChanged)
    /// The name the tile shows: the switcher's label or displayName.
    Q_PROPERTY(QString label READ label NOTIFY labelChanged)
    /// The name the wall writes on the tile: the label, or, when every source on
    /// the wall comes from one machine, the source's own part of its name
    /// ("Caméra 1" of "REGIE (Caméra 1)") while the tile is not renamed.
    Q_PROPERTY(QString wallLabel READ wallLabel NOTIFY labelChanged)
    /// Lit tally colours, transparent when off.
    Q_PROPERTY(QColor tallyLeft READ tallyLeft NOTIFY tallyChanged)
    Q_PROPERTY(QColor tallyRight READ tallyRight NOTIFY tallyChanged)
    Q_PROPERTY(QColor tallyText READ tallyText NOTIFY tallyChanged)
    /// The colour of the texts on the lit label, black or white by contrast;
    /// transparent while the label is not lit.
    Q_PROPERTY(QColor tallyInk READ tallyInk NOTIFY tallyChanged)
    /// The alarms this tile watches for (each off until asked for).
    Q_PROPERTY(bool alarmFrozen READ alarmFrozen WRITE setAlarmFrozen NOTIFY alarmsChanged)
    Q_PROPERTY(bool alarmSilence READ alarmSilence WRITE setAlarmSilence NOTIFY alarmsChanged)
    Q_PROPERTY(bool alarmBlack READ alarmBlack WRITE setAlarmBlack NOTIFY alarmsChanged)
    Q_PROPERTY(bool alarmLost READ alarmLost WRITE setAlarmLost NOTIFY alarmsChanged)
    /// Too loud, too quiet and a true peak over -1 dBTP, against the loudness target.
    Q_PROPERTY(bool alarmLoudness READ alarmLoudness WRITE setAlarmLoudness NOTIFY alarmsChanged)
    /// The alarms raised now.
    Q_PROPERTY(TileAlarms *alarms READ alarms CONSTANT)

public:
    Tile(int index, QObject *parent = nullptr);
    ~Tile() override;

    int index() const { return m_index; }

    QString sourceName() const { return m_sourceName; }
    /// Not writable from the UI: `App.assign` sets it and takes care of the receiver.
    void setSourceName(const QString &name);

    QString alias() const { return m_alias; }
    void setAlias(const QString &value);
    QString displayName() const;

    /// Started and stopped by the controller only (the reception rule and `assign`).
    NdiReceiver *receiver() { return &m_receiver; }

    bool forwardEnabled() const { return m_forwardEnabled; }
    QString forwardProblem() const { return m_forward.problem(); }
    void setForwardEnabled(bool on);
    QString outputName() const { return m_outputName; }
    void setOutputName(const QString &value);
    QString effectiveOutputName() const;

    bool showClock() const { return m_showClock; }
    void setShowClock(bool on);
    int clockPos() const { return m_clockPos; }
    void setClockPos(int pos);
    double clockScale() const { return m_clockScale; }
    void setClockScale(double scale);

    int overlays() const { return m_overlays; }
    void setOverlays(int marks);
    Q_INVOKABLE void setOverlay(int mark, bool on);

    int tslIndex() const { return m_tslIndex; }
    void setTslIndex(int index);
    bool umdLabel() const { return m_umdLabel; }
    void setUmdLabel(bool on);

    TallyState tally() const { return m_tally; }
    QString umdText() const { return m_umdText; }
    /// What the switcher (or a remote command) says of this tile; the label
    /// stays when no text is given. Tells the source when programme or preview change.
    void setTally(const TallyState &tally, const std::optional<QString> &text = std::nullopt);
    QString label() const;
    QString wallLabel() const;
    /// Whether every source on the wall comes from one machine.
    void setHostShared(bool shared);
    /// The machine and the source's own parts of a full NDI name "MACHINE (own)";
    /// the machine part is empty for a name of another form.
    static QString hostOf(const QString &fullName);
    static QString ownNameOf(const QString &fullName);
    /// Whether all these full names (empty ones left out) come from one machine.
    static bool oneHost(const QStringList &fullNames);
    QColor tallyLeft() const;
    QColor tallyRight() const;
    QColor tallyText() const;
    QColor tallyInk() const;

    bool alarmFrozen() const { return m_alarmFrozen; }
    void setAlarmFrozen(bool on);
    bool alarmSilence() const { return m_alarmSilence; }
    void setAlarmSilence(bool on);
    bool alarmBlack() const { return m_alarmBlack; }
    void setAlarmBlack(bool on);
    bool alarmLost() const { return m_alarmLost; }
    void setAlarmLost(bool on);
    bool alarmLoudness() const { return m_alarmLoudness; }
    void setAlarmLoudness(bool on);
    /// True when any of the alarms is asked for.
    bool watchesAlarms() const
    {
        return m_alarmFrozen || m_alarmSilence || m_alarmBlack || m_alarmLost || m_alarmLoudness;
    }
    TileAlarms *alarms() const { return m_alarms; }

signals:
    void sourceNameChanged();
    void aliasChanged();
    void displayNameChanged();
    void forwardChanged();
    void clockChanged();
    void overlaysChanged();
    void tslChanged();
    void tallyChanged();
    void labelChanged();
    void alarmsChanged();

private:
    void setAlarm(bool &member, const storedvalues::Flag &row, bool on);
    /// What fills in this tile's settings keys.
    QString part() const;
    // Brings the per-tile output (sender and raw-sink subscription) in line with the tile's state.
    void syncForward();

    const int m_index;
    QString m_sourceName;
    QString m_alias;
    bool m_forwardEnabled = false;
    QString m_outputName;
    bool m_showClock = false;
    int m_clockPos = ClockGeometry::DefaultPosition;
    double m_clockScale = 0.35;
    int m_overlays = 0;
    int m_tslIndex = 0;
    bool m_umdLabel = true;
    TallyState m_tally;
    bool m_hostShared = false;
    QString m_umdText;
    // The per-tile output, sent to from the receive thread's raw-sink callbacks.
    // Not clocked: it goes at the pace frames arrive, never at the rate a
    // peer's frame claims, and a send never holds up the next frame.
    NdiSender m_forward{false, false};
    // Declared after the sender so that it goes first: no callback outlives the sender.
    NdiReceiver m_receiver;
    RawSubscription m_forwardSink;
    bool m_alarmFrozen = false;
    bool m_alarmSilence = false;
    bool m_alarmBlack = false;
    bool m_alarmLost = false;
    bool m_alarmLoudness = false;
    // A child: made once the receiver exists, gone before it.
    TileAlarms *m_alarms = nullptr;
};
