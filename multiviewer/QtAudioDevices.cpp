#include "QtAudioDevices.h"

#include <QAudioDevice>
#include <QAudioSink>

QtAudioDevices::QtAudioDevices(QObject *parent)
    : AudioDevices(parent)
{
    connect(&m_devices, &QMediaDevices::audioOutputsChanged, this, &AudioDevices::outputsChanged);
}

QtAudioDevices::~QtAudioDevices() { stop(); }

QList<AudioDevices::Output> QtAudioDevices::outputs() const
{
    QList<Output> list;
    for (const QAudioDevice &d : QMediaDevices::audioOutputs())
        list.append({d.id(), d.description()});
    return list;
}

QAudioDevice QtAudioDevices::device(const QByteArray &id) const
{
    if (!id.isEmpty()) {
        for (const QAudioDevice &d : QMediaDevices::audioOutputs()) {
            if (d.id() == id)
                return d;
        }
    }
    return QMediaDevices::defaultAudioOutput();
}

QAudioFormat QtAudioDevices::format(const QByteArray &id) const
{
    const QAudioDevice d = device(id);
    if (d.isNull())
        return {};
    QAudioFormat format = d.preferredFormat();
    if (format.sampleFormat() != QAudioFormat::Float) {
        QAudioFormat floats = format;
        floats.setSampleFormat(QAudioFormat::Float);
        format.setSampleFormat(d.isFormatSupported(floats) ? QAudioFormat::Float : QAudioFormat::Int16);
    }
    return format;
}

bool QtAudioDevices::play(const QByteArray &id, const QAudioFormat &format, QIODevice *source)
{
    stop();
    const QAudioDevice d = device(id);
    if (d.isNull() || !format.isValid())
        return false;
    m_sink = std::make_unique<QAudioSink>(d, format);
    m_sink->setBufferSize(format.bytesForDuration(DeviceBufferMs * 1000));
    connect(m_sink.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && m_sink && m_sink->error() != QAudio::NoError)
            emit failed();
    });
    m_sink->start(source);
    return m_sink->error() == QAudio::NoError;
}

void QtAudioDevices::stop()
{
    if (!m_sink)
        return;
    m_sink->disconnect(this);
    m_sink->stop();
    m_sink.reset();
}
