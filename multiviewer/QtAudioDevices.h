#pragma once

#include "AudioDevices.h"

#include <QMediaDevices>

#include <memory>

class QAudioSink;

// The machine's audio outputs through Qt Multimedia: a QAudioSink pulling
// from the source with a device buffer of about 30 ms.
class QtAudioDevices : public AudioDevices
{
    Q_OBJECT

public:
    static constexpr int DeviceBufferMs = 30;

    explicit QtAudioDevices(QObject *parent = nullptr);
    ~QtAudioDevices() override;

    QList<Output> outputs() const override;
    QAudioFormat format(const QByteArray &id) const override;
    bool play(const QByteArray &id, const QAudioFormat &format, QIODevice *source) override;
    void stop() override;

private:
    QAudioDevice device(const QByteArray &id) const;

    QMediaDevices m_devices;
    std::unique_ptr<QAudioSink> m_sink;
};
