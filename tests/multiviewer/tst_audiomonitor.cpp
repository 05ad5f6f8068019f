#include "TestEnvironment.h"
#include "TestSender.h"

#include "multiviewer/AudioMonitor.h"
#include "multiviewer/ListenBuffer.h"
#include "multiviewer/ListenStream.h"
#include "multiviewer/Tile.h"

#include <QIODevice>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using hlr::test::TestSender;

namespace {

// Stands in for the machine's audio: the outputs a test gives it, and the
// stream it was asked to play, which the test reads as an output would.
class FakeAudioDevices : public AudioDevices
{
public:
    QList<Output> list;
    QAudioFormat preferred;
    QPointer<QIODevice> source;
    QByteArray playedOn;
    int plays = 0;

    explicit FakeAudioDevices(int outputs = 2, int rate = 48000,
                              QAudioFormat::SampleFormat sampleFormat = QAudioFormat::Float)
    {
        for (int i = 0; i < outputs; ++i)
            list.append({QByteArray("out") + QByteArray::number(i), QStringLiteral("Casque %1").arg(i + 1)});
        preferred.setSampleRate(rate);
        preferred.setChannelCount(2);
        preferred.setSampleFormat(sampleFormat);
    }
    QList<Output> outputs() const override { return list; }
    QAudioFormat format(const QByteArray &) const override { return list.isEmpty() ? QAudioFormat() : preferred; }
    bool play(const QByteArray &id, const QAudioFormat &, QIODevice *stream) override
    {
        source = stream;
        playedOn = id;
        ++plays;
        return true;
    }
    void stop() override { source = nullptr; }
    void setOutputs(int n)
    {
        list.clear();
        for (int i = 0; i < n; ++i)
            list.append({QByteArray("out") + QByteArray::number(i), QStringLiteral("Casque %1").arg(i + 1)});
        emit outputsChanged();
    }

    // Reads what an output would over `ms` of play, in 10 ms pulls; interleaved floats.
    std::vector<float> pull(int ms)
    {
        std::vector<float> all;
        for (int t = 0; t < ms && source; t += 10) {
            QByteArray bytes = source->read(preferred.bytesForDuration(10000));
            const size_t n = size_t(bytes.size()) / 4;
            const size_t at = all.size();
            all.resize(at + n);
            std::memcpy(all.data() + at, bytes.constData(), n * 4);
            QTest::qWait(10);
        }
        return all;
    }
};

// Planar float frames of a sine on every channel.
struct Sine
{
    int rate;
    double hz;
    float amplitude;
    int channels = 2;
    Sine(int r, double h, float a)
        : rate(r)
        , hz(h)
        , amplitude(a)
    {}
    int64_t at = 0;
    std::vector<float> data;
    ndi::AudioFrame frame{};

    const ndi::AudioFrame &next(int samples)
    {
        data.assign(size_t(samples) * channels, 0.0f);
        for (int s = 0; s < samples; ++s) {
            const float v = amplitude * float(std::sin(2 * M_PI * hz * double(at + s) / rate));
            for (int c = 0; c < channels; ++c)
                data[size_t(c) * samples + s] = v;
        }
        at += samples;
        frame.sample_rate = rate;
        frame.no_channels = channels;
        frame.no_samples = samples;
        frame.FourCC = ndi::FourCC_FLTP;
        frame.p_data = reinterpret_cast<uint8_t *>(data.data());
        frame.channel_stride_in_bytes = samples * 4;
        return frame;
    }
};

float peakOf(const std::vector<float> &samples, int channel = -1, int channels = 2)
{
    float peak = 0.0f;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (channel < 0 || int(i % channels) == channel)
            peak = std::max(peak, std::fabs(samples[i]));
    }
    return peak;
}

} // namespace

class TestAudioMonitor : public QObject
{
    Q_OBJECT

private slots:
    void init() { hlr::test::StoredSettings().clear(); }

    // One second of a 1 kHz tone gives one second at the device's rate, the
    // tone's pitch and level kept.
    void resampling_data()
    {
        QTest::addColumn<int>("sourceRate");
        QTest::addColumn<int>("deviceRate");
        // clang-format off
        QTest::newRow("48 kHz as it is") << 48000 << 48000;
        QTest::newRow("48 to 44.1 kHz") << 48000 << 44100;
        QTest::newRow("44.1 to 48 kHz") << 44100 << 48000;
        QTest::newRow("32 to 48 kHz") << 32000 << 48000;
        QTest::newRow("96 to 48 kHz") << 96000 << 48000;
        // clang-format on
    }
    void resampling()
    {
        QFETCH(int, sourceRate);
        QFETCH(int, deviceRate);
        ListenBuffer buffer(deviceRate, 2);
        Sine sine{sourceRate, 1000.0, 0.5f};
        std::vector<float> played;
        std::vector<float> chunk(size_t(deviceRate / 100) * 2);
        // 10 ms in, 10 ms out, for a second: no gap once the margin is there.
        for (int i = 0; i < 100; ++i) {
            buffer.push(sine.next(sourceRate / 100));
            buffer.pull(chunk.data(), deviceRate / 100);
            played.insert(played.end(), chunk.begin(), chunk.end());
        }
        QCOMPARE(buffer.underruns(), 0);
        // What came in, less the margin still waiting, after the silence
        // that played while the margin gathered.
        size_t lead = 0;
        while (lead < played.size() && played[lead] == 0.0f)
            ++lead;
        const int frames = int((played.size() - lead) / 2);
        const int waiting = buffer.buffered();
        QVERIFY2(std::abs(frames + waiting - deviceRate) <= 2,
                 qPrintable(QStringLiteral("%1 + %2").arg(frames).arg(waiting)));
        QVERIFY(waiting <= deviceRate * ListenBuffer::JitterMs / 1000 + deviceRate / 100);
        // Pitch: rising zero crossings of the left channel, 1 per ms of what played.
        int crossings = 0;
        int sounding = 0;
        for (size_t i = 2; i < played.size(); i += 2) {
            if (played[i - 2] == 0.0f && played[i] == 0.0f)
                continue;
            ++sounding;
            crossings += played[i - 2] < 0.0f && played[i] >= 0.0f ? 1 : 0;
        }
        const double expected = sounding * 1000.0 / deviceRate;
        QVERIFY2(std::abs(crossings - expected) <= 2,
                 qPrintable(QStringLiteral("%1 / %2").arg(crossings).arg(expected)));
        const float peak = peakOf(played);
        QVERIFY2(peak > 0.49f && peak <= 0.5001f, qPrintable(QString::number(peak)));
    }

    // Nothing plays until the margin has gathered; a gap plays silence and the
    // margin gathers again; a margin grown large is drained back.
    void jitterMargin()
    {
        const int rate = 48000;
        const int margin = rate * ListenBuffer::JitterMs / 1000;
        ListenBuffer buffer(rate, 2);
        Sine sine{rate, 1000.0, 0.5f};
        std::vector<float> out(size_t(rate / 100) * 2);
        buffer.push(sine.next(margin - 480));
        buffer.pull(out.data(), rate / 100);
        QCOMPARE(peakOf(out), 0.0f);
        QCOMPARE(buffer.buffered(), margin - 480);
        buffer.push(sine.next(480));
        buffer.pull(out.data(), rate / 100);
        QVERIFY(peakOf(out) > 0.4f);

        // A gap: the ring runs dry, silence, then the margin again.
        for (int i = 0; i < 4; ++i)
            buffer.pull(out.data(), rate / 100);
        QCOMPARE(buffer.underruns(), 1);
        buffer.push(sine.next(480));
        buffer.pull(out.data(), rate / 100);
        QCOMPARE(peakOf(out), 0.0f);

        // 300 ms arrive at once, then the source keeps pace: within about a
        // second of play the delay is back near the margin.
        buffer.push(sine.next(rate * 3 / 10));
        for (int i = 0; i < 150; ++i) {
            buffer.push(sine.next(rate / 100));
            buffer.pull(out.data(), rate / 100);
        }
        QVERIFY2(buffer.buffered() <= margin + rate / 100 + rate / 100, qPrintable(QString::number(buffer.buffered())));
        QVERIFY(buffer.dropped() > 0);
    }

    // The writer never waits: a full ring drops what does not fit.
    void fullRing()
    {
        ListenBuffer buffer(48000, 2);
        Sine sine{48000, 1000.0, 0.5f};
        for (int i = 0; i < 200; ++i)
            buffer.push(sine.next(480));
        QVERIFY(buffer.buffered() <= 48000 * ListenBuffer::CapacityMs / 1000 + 1);
        QVERIFY(buffer.dropped() >= 48000 * 2 - 48000 * ListenBuffer::CapacityMs / 1000 - 1024);
    }

    // Through the monitor: the tile's audio reaches the output at the volume
    // set; another tile or another source of the same tile is followed.
    void listening()
    {
        TestSender a(QStringLiteral("listen A"));
        TestSender b(QStringLiteral("listen B"));
        QVERIFY(a.isValid() && b.isValid());
        Tile first(0);
        Tile second(1);
        auto *devices = new FakeAudioDevices;
        AudioMonitor monitor({&first, &second}, devices);
        monitor.setVolume(1.0);
        QVERIFY(monitor.available());
        QCOMPARE(monitor.outputNames(), (QStringList{"Sortie par défaut du système", "Casque 1", "Casque 2"}));

        first.setSourceName(a.name());
        first.receiver()->start(a.name(), true);
        second.setSourceName(b.name());
        second.receiver()->start(b.name(), true);
        QTRY_VERIFY_WITH_TIMEOUT((a.sendUyvy(64, 48, 200), b.sendUyvy(64, 48, 200),
                                  first.receiver()->connected() && second.receiver()->connected()),
                                 10000);

        // A sends 0.5 on its right channel, B 0.25.
        auto heard = [&](float expected) {
            std::vector<float> samples;
            for (int i = 0; i < 40 && samples.empty(); ++i) {
                a.sendAudio(0.5f, 2, 480);
                b.sendAudio(0.25f, 2, 480);
                std::vector<float> part = devices->pull(10);
                if (peakOf(part) > 0.0f)
                    samples = part;
            }
            for (int i = 0; i < 20; ++i) {
                a.sendAudio(0.5f, 2, 480);
                b.sendAudio(0.25f, 2, 480);
                std::vector<float> part = devices->pull(10);
                samples.insert(samples.end(), part.begin(), part.end());
            }
            const float peak = peakOf(samples, 1);
            if (std::abs(peak - expected) >= 1e-4f || peakOf(samples, 0) != 0.0f)
                qWarning() << "heard" << peak << peakOf(samples, 0) << "expected" << expected;
            return std::abs(peak - expected) < 1e-4f && peakOf(samples, 0) == 0.0f;
        };

        QSignalSpy tile(&monitor, &AudioMonitor::tileChanged);
        monitor.toggle(0);
        QCOMPARE(monitor.tile(), 0);
        QCOMPARE(monitor.streamText(), QStringLiteral("48000 Hz · 2 canaux"));
        QVERIFY(devices->source);
        QVERIFY(heard(0.5f));

        monitor.setVolume(0.5);
        QVERIFY(heard(0.5f * monitor.gain()));
        QVERIFY(monitor.gain() < 0.5f);
        monitor.setMuted(true);
        QVERIFY(heard(0.0f));
        monitor.setMuted(false);
        monitor.setVolume(1.0);

        // One tile at a time: the second replaces the first.
        monitor.toggle(1);
        QCOMPARE(monitor.tile(), 1);
        QVERIFY(heard(0.25f));

        // The tile's source changes: listening follows it.
        second.setSourceName(a.name());
        second.receiver()->start(a.name(), true);
        QVERIFY(heard(0.5f));

        // The output chosen in the settings, stored.
        monitor.setOutputIndex(2);
        QCOMPARE(devices->playedOn, QByteArray("out1"));
        QCOMPARE(hlr::test::StoredSettings().value("audio/output").toByteArray(), QByteArray("out1"));
        QVERIFY(heard(0.5f));

        monitor.toggle(1);
        QCOMPARE(monitor.tile(), -1);
        QVERIFY(!devices->source);
        QCOMPARE(hlr::test::StoredSettings().value("audio/volume").toDouble(), 1.0);
        first.receiver()->stop();
        second.receiver()->stop();
    }

    // 16-bit outputs get 16-bit samples.
    void sixteenBits()
    {
        auto shared = std::make_shared<ListenBuffer>(48000, 2);
        Sine sine{48000, 1000.0, 0.5f};
        for (int i = 0; i < 10; ++i)
            shared->push(sine.next(480));
        QAudioFormat format;
        format.setSampleRate(48000);
        format.setChannelCount(2);
        format.setSampleFormat(QAudioFormat::Int16);
        ListenStream stream(shared, format);
        stream.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        const QByteArray bytes = stream.read(format.bytesForDuration(20000));
        QCOMPARE(bytes.size(), format.bytesForDuration(20000));
        int16_t peak = 0;
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
            int16_t v;
            std::memcpy(&v, bytes.constData() + i, 2);
            peak = std::max<int16_t>(peak, int16_t(std::abs(v)));
        }
        QVERIFY2(std::abs(peak - 16383) < 200, qPrintable(QString::number(peak)));
    }

    // Without any output, nothing can be listened to, and the reason is given;
    // losing the last output while listening stops.
    void noOutput()
    {
        Tile tile(0);
        auto *devices = new FakeAudioDevices(0);
        AudioMonitor monitor({&tile}, devices);
        QVERIFY(!monitor.available());
        QCOMPARE(monitor.unavailableReason(), QStringLiteral("Aucune sortie audio sur cette machine"));
        monitor.listen(0);
        QCOMPARE(monitor.tile(), -1);
        QCOMPARE(devices->plays, 0);

        devices->setOutputs(1);
        QVERIFY(monitor.available());
        QCOMPARE(monitor.unavailableReason(), QString());
        monitor.listen(0);
        QCOMPARE(monitor.tile(), 0);
        devices->setOutputs(0);
        QCOMPARE(monitor.tile(), -1);
        QVERIFY(!devices->source);
    }
};

HLR_TEST_MAIN(TestAudioMonitor)
#include "tst_audiomonitor.moc"
