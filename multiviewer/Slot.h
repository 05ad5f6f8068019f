#pragma once

#include "ndi/NdiReceiver.h"
#include "ndi/NdiSender.h"

#include <QByteArray>
#include <QObject>
#include <QQmlEngine>
#include <QString>


// One tile of the multiviewer: its source, the name it shows, its radio-clock
// settings and its per-tile output switch, each persisted under slots/<index>/.
class Slot : public QObject
{
    Q_OBJECT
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
    Q_PROPERTY(bool showClock READ showClock WRITE setShowClock NOTIFY clockChanged)
    Q_PROPERTY(int clockPos READ clockPos WRITE setClockPos NOTIFY clockChanged)
    Q_PROPERTY(double clockScale READ clockScale WRITE setClockScale NOTIFY clockChanged)

public:
    Slot(int index, QObject *parent = nullptr);
    ~Slot() override;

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

signals:
    void sourceNameChanged();
    void aliasChanged();
    void displayNameChanged();
    void forwardChanged();
    void clockChanged();

private:
    QString key(const char *name) const;
    void persist(const char *name, const QVariant &value) const;
    // Brings the per-tile output (sender and raw-sink subscription) in line with the tile's state.
    void syncForward();

    const int m_index;
    QString m_sourceName;
    QString m_alias;
    bool m_forwardEnabled = false;
    QString m_outputName;
    bool m_showClock = false;
    int m_clockPos = 2;
    double m_clockScale = 0.35;
    // The per-tile output, sent to from the receive thread's raw-sink callbacks.
    NdiSender m_forward{true, true};
    // Declared after the sender so that it goes first: no callback outlives the sender.
    NdiReceiver m_receiver;
    RawSubscription m_forwardSink;
};
