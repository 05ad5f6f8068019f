#include "AudioMonitor.h"

#include "ListenStream.h"
#include "Tile.h"

#include "settings/SettingsTable.h"

#include <QAudio>

#include <algorithm>

AudioMonitor::AudioMonitor(const QList<Tile *> &tiles, AudioDevices *devices, QObject *parent)
    : QObject(parent)
    , m_tiles(tiles)
{
    m_volume = settingstable::audio::volume.read();
    m_muted = settingstable::audio::muted.read();
    m_outputId = settingstable::audio::output.read().toByteArray();
    setDevices(devices);
}

AudioMonitor::~AudioMonitor() { stopPlaying(); }

void AudioMonitor::setDevices(AudioDevices *devices)
{
    stopPlaying();
    if (m_devices)
        delete m_devices.data();
    m_devices = devices;
    if (devices) {
        devices->setParent(this);
        connect(devices, &AudioDevices::outputsChanged, this, &AudioMonitor::refreshOutputs);
        connect(devices, &AudioDevices::failed, this, [this] { listen(-1); });
    }
    refreshOutputs();
}

void AudioMonitor::refreshOutputs()
{
    const QList<AudioDevices::Output> outputs = m_devices ? m_devices->outputs() : QList<AudioDevices::Output>();
    const int before = outputIndex();
    m_outputs = outputs;
    emit outputsChanged();
    if (outputIndex() != before)
        emit outputChanged();
    if (m_outputs.isEmpty())
        listen(-1);
    else if (m_tile >= 0)
        restart(); // The output played on may be another one now.
}

QString AudioMonitor::unavailableReason() const
{
    return available() ? QString() : QStringLiteral("Aucune sortie audio sur cette machine");
}

QStringList AudioMonitor::outputNames() const
{
    QStringList names{QStringLiteral("Sortie par défaut du système")};
    for (const AudioDevices::Output &o : m_outputs)
        names.append(o.description);
    return names;
}

int AudioMonitor::outputIndex() const
{
    for (int i = 0; i < m_outputs.size(); ++i) {
        if (m_outputs.at(i).id == m_outputId)
            return i + 1;
    }
    // The chosen output is not there (or none was chosen): the default plays.
    return 0;
}

void AudioMonitor::setOutputIndex(int index)
{
    const QByteArray id = index >= 1 && index <= m_outputs.size() ? m_outputs.at(index - 1).id : QByteArray();
    if (id == m_outputId)
        return;
    m_outputId = id;
    settingstable::audio::output.write(id);
    emit outputChanged();
    if (m_tile >= 0)
        restart();
}

float AudioMonitor::gain() const
{
    if (m_muted)
        return 0.0f;
    return float(QAudio::convertVolume(m_volume, QAudio::LogarithmicVolumeScale, QAudio::LinearVolumeScale));
}

void AudioMonitor::setVolume(qreal value)
{
    value = settingstable::audio::volume.clamp(value);
    if (qFuzzyCompare(value + 1.0, m_volume + 1.0))
        return;
    m_volume = value;
    settingstable::audio::volume.write(value);
    if (m_stream)
        m_stream->setGain(gain());
    emit volumeChanged();
}

void AudioMonitor::setMuted(bool on)
{
    if (on == m_muted)
        return;
    m_muted = on;
    settingstable::audio::muted.write(on);
    if (m_stream)
        m_stream->setGain(gain());
    emit volumeChanged();
}

void AudioMonitor::listen(int index)
{
    if (index < 0 || index >= m_tiles.size() || !available())
        index = -1;
    if (index == m_tile)
        return;
    m_tile = index;
    restart();
}

void AudioMonitor::toggle(int index) { listen(index == m_tile ? -1 : index); }

void AudioMonitor::restart()
{
    stopPlaying();
    if (m_tile >= 0 && m_devices) {
        // The output's id as chosen, or the default when it is not there.
        const QByteArray id = outputIndex() > 0 ? m_outputId : QByteArray();
        const QAudioFormat format = m_devices->format(id);
        if (format.isValid() && format.channelCount() > 0) {
            auto buffer = std::make_shared<ListenBuffer>(format.sampleRate(), format.channelCount());
            m_stream = new ListenStream(buffer, format, this);
            m_stream->setGain(gain());
            // Unbuffered: QIODevice would otherwise read ahead, adding delay.
            m_stream->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
            // The receive thread writes into this buffer only: a call still
            // running after the subscription goes keeps it alive, and writes to
            // a buffer nobody reads.
            m_subscription = m_tiles.at(m_tile)->receiver()->subscribeRaw(
                {}, [buffer](const ndi::AudioFrame *frame) { buffer->push(*frame); });
            if (m_devices->play(id, format, m_stream)) {
                m_buffer = std::move(buffer);
            } else {
                stopPlaying();
                m_tile = -1;
            }
        } else {
            m_tile = -1;
        }
    }
    emit tileChanged();
}

void AudioMonitor::stopPlaying()
{
    m_subscription.reset();
    if (m_devices)
        m_devices->stop();
    if (m_stream) {
        m_stream->close();
        delete m_stream;
        m_stream = nullptr;
    }
    m_buffer.reset();
}

QString AudioMonitor::streamText() const
{
    if (!m_buffer)
        return {};
    return QStringLiteral("%1 Hz · %2 canaux").arg(m_buffer->rate()).arg(m_buffer->channels());
}
