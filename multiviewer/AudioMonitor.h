#pragma once

#include "AudioDevices.h"
#include "ListenBuffer.h"
#include "ndi/RawSubscription.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QStringList>

#include <memory>

class ListenStream;
class Tile;

// Listening to one tile at a time on the machine's audio output: the tile's
// received audio goes from its receive thread through a ListenBuffer (40 ms
// margin, converted to the output's rate) to the output chosen in the
// settings. The listening follows the tile, whatever source it shows.
class AudioMonitor : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Créé par App")

    /// The tile listened to (index from 0), -1 for none.
    Q_PROPERTY(int tile READ tile NOTIFY tileChanged)
    /// 0 to 1, as the slider shows it (a logarithmic gain).
    Q_PROPERTY(qreal volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(bool muted READ muted WRITE setMuted NOTIFY volumeChanged)
    /// Whether the machine has an output to listen on.
    Q_PROPERTY(bool available READ available NOTIFY outputsChanged)
    /// Why listening is not possible; "" when it is.
    Q_PROPERTY(QString unavailableReason READ unavailableReason NOTIFY outputsChanged)
    /// "Sortie par défaut du système", then each output by name.
    Q_PROPERTY(QStringList outputNames READ outputNames NOTIFY outputsChanged)
    /// Index into outputNames of the output chosen.
    Q_PROPERTY(int outputIndex READ outputIndex WRITE setOutputIndex NOTIFY outputChanged)
    /// The stream played, e.g. "48000 Hz · 2 canaux"; "" when nothing plays.
    Q_PROPERTY(QString streamText READ streamText NOTIFY tileChanged)

public:
    /// `devices` becomes this object's child.
    AudioMonitor(const QList<Tile *> &tiles, AudioDevices *devices, QObject *parent = nullptr);
    ~AudioMonitor() override;

    int tile() const { return m_tile; }
    qreal volume() const { return m_volume; }
    void setVolume(qreal value);
    bool muted() const { return m_muted; }
    void setMuted(bool on);
    bool available() const { return !m_outputs.isEmpty(); }
    QString unavailableReason() const;
    QStringList outputNames() const;
    int outputIndex() const;
    void setOutputIndex(int index);
    QString streamText() const;

    /// Listens to tile `index`; -1 (or any index outside the tiles) stops.
    Q_INVOKABLE void listen(int index);
    /// Listens to tile `index`, or stops when it is the one listened to.
    Q_INVOKABLE void toggle(int index);

    /// Replaces the machine's outputs (tests); `devices` becomes this object's child.
    void setDevices(AudioDevices *devices);
    /// The buffer of what plays now (tests); null when nothing plays.
    ListenBuffer *buffer() const { return m_buffer.get(); }
    /// The linear gain the volume and mute give.
    float gain() const;

signals:
    void tileChanged();
    void volumeChanged();
    void outputsChanged();
    void outputChanged();

private:
    void refreshOutputs();
    void restart();
    void stopPlaying();

    QList<Tile *> m_tiles;
    QPointer<AudioDevices> m_devices;
    QList<AudioDevices::Output> m_outputs;
    QByteArray m_outputId;
    int m_tile = -1;
    qreal m_volume = 0.8;
    bool m_muted = false;
    std::shared_ptr<ListenBuffer> m_buffer;
    ListenStream *m_stream = nullptr;
    RawSubscription m_subscription;
};
