#pragma once

#include "ListenBuffer.h"

#include <QAudioFormat>
#include <QIODevice>

#include <atomic>
#include <memory>
#include <vector>

// The listened audio as the output pulls it: the buffer's samples in the
// output's sample format, at the volume set. Always answers a whole read
// (silence where the buffer has nothing), so the output never stalls.
class ListenStream : public QIODevice
{
    Q_OBJECT

public:
    ListenStream(std::shared_ptr<ListenBuffer> buffer, const QAudioFormat &format, QObject *parent = nullptr);

    /// Linear gain, 0 (silent) to 1.
    void setGain(float gain) { m_gain.store(gain); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    std::shared_ptr<ListenBuffer> m_buffer;
    QAudioFormat m_format;
    // Atomic: an output may pull from a thread of its own.
    std::atomic<float> m_gain{1.0f};
    std::vector<float> m_scratch;
};
