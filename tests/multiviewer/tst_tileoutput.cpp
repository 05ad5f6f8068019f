// A tile's own NDI output, against a source in another process: what leaves
// the program is what the source sent, byte for byte, under the tile's name.
#include "TestEnvironment.h"

#include "ProbeProcess.h"
#include "RouterTestKit.h"
#include "TestPattern.h"
#include "TestSender.h"

#include "app/AppController.h"
#include "ndi/NdiReceiver.h"

#include <QElapsedTimer>
#include <QSettings>

#include <atomic>
#include <memory>
#include <thread>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

struct Received
{
    int frames = 0;
    int exact = 0;
    int audio = 0;
    int64_t connections = 0;
    QString problem;
};

// Receives `count` video frames of `fullName` at full bandwidth, each checked
// against the probe's pattern; the event loop keeps running meanwhile.
class Watch
{
public:
    explicit Watch(const QString &fullName)
    {
        const QByteArray name = fullName.toUtf8();
        ndi::RecvSettings settings{};
        settings.source_to_connect_to.p_ndi_name = name.constData();
        settings.color_format = ndi::ColorUYVY_BGRA;
        settings.bandwidth = ndi::BandwidthHighest;
        m_recv = ndi::api().recv_create_v3(&settings);
    }
    ~Watch()
    {
        if (m_recv)
            ndi::api().recv_destroy(m_recv);
    }
    Watch(const Watch &) = delete;
    Watch &operator=(const Watch &) = delete;

    Received receive(int count, int timeoutMs = 15000)
    {
        Received r;
        const TestPattern pattern(kWidth, kHeight, ndi::FourCC_UYVY);
        QElapsedTimer timer;
        timer.start();
        while (m_recv && r.frames < count && timer.elapsed() < timeoutMs) {
            ndi::VideoFrame video{};
            ndi::AudioFrame audio{};
            const auto type = ndi::api().recv_capture_v3(m_recv, &video, &audio, nullptr, 50);
            if (type == ndi::FrameVideo) {
                ++r.frames;
                uint64_t k = 0;
                if (video.xres != kWidth || video.yres != kHeight || video.FourCC != ndi::FourCC_UYVY)
                    r.problem = QStringLiteral("%1×%2").arg(video.xres).arg(video.yres);
                else if (video.frame_rate_N != 25 || video.frame_rate_D != 1)
                    r.problem = QStringLiteral("rate %1/%2").arg(video.frame_rate_N).arg(video.frame_rate_D);
                else if (!TestPattern::frameFromMetadata(video.p_metadata, k))
                    r.problem = QStringLiteral("no frame number");
                else if (pattern.matches(video.p_data, video.line_stride_in_bytes, k))
                    ++r.exact;
                ndi::api().recv_free_video_v2(m_recv, &video);
            } else if (type == ndi::FrameAudio) {
                ++r.audio;
                ndi::api().recv_free_audio_v3(m_recv, &audio);
            }
            QCoreApplication::processEvents();
        }
        if (const auto stats = m_recv ? ndi::recvStats(m_recv) : std::nullopt)
            r.connections = stats->connections;
        return r;
    }

private:
    ndi::RecvInstance m_recv = nullptr;
};

} // namespace

class TestTileOutput : public QObject
{
    Q_OBJECT

private:
    ProbeProcess m_source;
    QString m_sourceName;
    QString m_machine;
    std::unique_ptr<AppController> m_app;

    QString published(const QString &name) const { return m_machine + QStringLiteral(" (") + name + QLatin1Char(')'); }

private slots:
    void initTestCase()
    {
        m_sourceName = m_source.startSender(QStringLiteral("Tile Src"),
                                            {"--size", "1280x720", "--rate", "25/1", "--fourcc", "UYVY", "--audio"});
        QVERIFY(!m_sourceName.isEmpty());
        m_machine = m_sourceName.left(m_sourceName.indexOf(QLatin1String(" (")));
    }

    void init()
    {
        hlr::test::StoredSettings().clear();
        m_app = std::make_unique<AppController>();
        m_app->assign(0, m_sourceName);
        m_app->slotAt(0)->setAlias(QStringLiteral("Caméra 1"));
    }

    void cleanup() { m_app.reset(); }

    void publishesTheSourceUnchanged()
    {
        Tile *tile = m_app->slotAt(0);
        QCOMPARE(tile->receiver()->rawSinkCount(), 0);
        m_app->setForward(0, true);
        QCOMPARE(tile->effectiveOutputName(), QStringLiteral("HLR – Caméra 1"));
        QCOMPARE(tile->receiver()->rawSinkCount(), 1);
        const QString name = hlr::test::findSource(QStringLiteral("HLR – Caméra 1"));
        QCOMPARE(name, published(QStringLiteral("HLR – Caméra 1")));
        Watch watch(name);
        // The tile's receiver runs at full quality: the proxy would be 640 wide.
        const Received r = watch.receive(20);
        QVERIFY2(r.problem.isEmpty(), qPrintable(r.problem));
        QCOMPARE(r.frames, 20);
        QCOMPARE(r.exact, 20);
        QVERIFY(r.audio > 0);
    }

    void renamingRecreatesOnlyOnANewName()
    {
        m_app->setForward(0, true);
        Tile *tile = m_app->slotAt(0);
        tile->setOutputName(QStringLiteral("Retour plateau"));
        QVERIFY(hlr::test::waitSourceGone(QStringLiteral("HLR – Caméra 1")));
        const QString name = hlr::test::findSource(QStringLiteral("Retour plateau"));
        QVERIFY(!name.isEmpty());
        Watch watch(name);
        QCOMPARE(watch.receive(5).exact, 5);
        // The same name again, with blanks, or another alias under the chosen name: the sender stays.
        tile->setOutputName(QStringLiteral("  Retour plateau "));
        tile->setAlias(QStringLiteral("Caméra 2"));
        const Received r = watch.receive(30);
        QCOMPARE(r.exact, 30);
        QCOMPARE(r.connections, 1);
        // A blank name brings back the default one, from the new alias.
        tile->setOutputName(QStringLiteral("   "));
        QVERIFY(!hlr::test::findSource(QStringLiteral("HLR – Caméra 2")).isEmpty());
        QVERIFY(hlr::test::waitSourceGone(QStringLiteral("Retour plateau")));
    }

    void switchingOffRemovesIt()
    {
        m_app->setForward(0, true);
        QVERIFY(!hlr::test::findSource(QStringLiteral("HLR – Caméra 1")).isEmpty());
        m_app->setForward(0, false);
        QVERIFY(!m_app->slotAt(0)->forwardEnabled());
        QCOMPARE(m_app->slotAt(0)->receiver()->rawSinkCount(), 0);
        QVERIFY(m_app->slotAt(0)->receiver()->active());
        QVERIFY(hlr::test::waitSourceGone(QStringLiteral("HLR – Caméra 1")));
    }

    void sourceClearedKeepsTheSwitch()
    {
        m_app->setForward(0, true);
        QVERIFY(!hlr::test::findSource(QStringLiteral("HLR – Caméra 1")).isEmpty());
        m_app->assign(0, QString());
        QVERIFY(m_app->slotAt(0)->forwardEnabled());
        QCOMPARE(m_app->slotAt(0)->receiver()->rawSinkCount(), 0);
        QVERIFY(hlr::test::waitSourceGone(QStringLiteral("HLR – Caméra 1")));
        m_app->assign(0, m_sourceName);
        const QString name = hlr::test::findSource(QStringLiteral("HLR – Caméra 1"));
        QVERIFY(!name.isEmpty());
        Watch watch(name);
        QCOMPARE(watch.receive(5).exact, 5);
    }

    void hiddenTileAndRouterModeKeepPublishing()
    {
        m_app->assign(10, m_sourceName);
        m_app->slotAt(10)->setOutputName(QStringLiteral("Caché"));
        // assign() starts any tile; the rule then stops a hidden one.
        m_app->reception()->apply();
        QVERIFY(!m_app->slotAt(10)->receiver()->active());
        m_app->setForward(10, true);
        QVERIFY(m_app->slotAt(10)->receiver()->active());
        const QString name = hlr::test::findSource(QStringLiteral("Caché"));
        QVERIFY(!name.isEmpty());
        Watch watch(name);
        QCOMPARE(watch.receive(5).exact, 5);
        m_app->setMode(AppController::RouterMode);
        QVERIFY(!m_app->slotAt(0)->receiver()->active());
        QVERIFY(m_app->slotAt(10)->receiver()->active());
        const Received r = watch.receive(10);
        QCOMPARE(r.exact, 10);
        QCOMPARE(r.connections, 1);
    }

    // A source whose audio claims an absurd rate or size: the tile's output
    // keeps the pace its pictures arrive at (25 a second here).
    void hostileAudioLeavesTheOutputsPace_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("intervalMs");
        // clang-format off
        QTest::newRow("1 Hz, 100 frames a second") << 1 << 2 << 480 << 10;
        QTest::newRow("8 MiB frames") << 48000 << 64 << 32768 << 200;
        // clang-format on
    }
    void hostileAudioLeavesTheOutputsPace()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, samples);
        QFETCH(int, intervalMs);
        hlr::test::TestSender hostile(QStringLiteral("Hostile Audio"));
        hostile.repeatUyvy(320, 180, 180, 40, 25, 1);
        std::atomic<bool> sending{true};
        std::thread audio([&] {
            while (sending) {
                hostile.sendAudio(0.5f, channels, samples, rate);
                std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
            }
        });
        const auto stopAudio = qScopeGuard([&] {
            sending = false;
            audio.join();
            hostile.stopRepeating();
        });
        m_app->assign(0, hostile.name());
        m_app->setForward(0, true);
        Tile *tile = m_app->slotAt(0);
        const QString name = hlr::test::findSource(QStringLiteral("HLR – Caméra 1"));
        QVERIFY(!name.isEmpty());
        Watch watch(name);
        QVERIFY(watch.receive(1).frames == 1);
        // Clocked by the claims, the output fell to 4 frames a second or fewer.
        const Received r = watch.receive(50, 6000);
        QVERIFY2(r.frames == 50, qPrintable(QString::number(r.frames)));
        QVERIFY(tile->receiver()->refusedAudioFrames() > 0);
        QCOMPARE(r.audio, 0);
    }

    void storedOutputPublishesFromTheStart()
    {
        m_app.reset();
        hlr::test::StoredSettings s;
        s.setValue("app/mode", "router");
        s.setValue("slots/20/source", m_sourceName);
        s.setValue("slots/20/forward", true);
        s.setValue("slots/20/forwardName", "Au démarrage");
        m_app = std::make_unique<AppController>();
        const QString name = hlr::test::findSource(QStringLiteral("Au démarrage"));
        QVERIFY(!name.isEmpty());
        Watch watch(name);
        QCOMPARE(watch.receive(5).exact, 5);
    }
};

HLR_TEST_MAIN(TestTileOutput)
#include "tst_tileoutput.moc"
