// The long-lived loops (the mosaic, the test patterns) beside Qt's shared
// thread pool, which has one thread per core: with one or two threads there,
// every start must publish, every stop return, and the painter, which spreads
// large fills over that pool, must still finish. A hang aborts the test with
// the step it hung in instead of running into the time-out.
#include "TestEnvironment.h"

#include "RouterTestKit.h"

#include "app/AppController.h"
#include "generators/PatternBank.h"
#include "generators/PatternGenerator.h"
#include "multiviewer/MosaicOutput.h"
#include "ndi/NdiReceiver.h"
#include "threads/LoopThread.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>
#include <QSettings>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

constexpr int kGenerators = 3;

// Aborts the process when a step takes longer than its bound.
class Watchdog
{
public:
    Watchdog()
        : m_thread([this] { watch(); })
    {}
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void arm(const char *step, std::chrono::seconds bound)
    {
        std::lock_guard lock(m_mutex);
        m_step = step;
        m_deadline = std::chrono::steady_clock::now() + bound;
        m_wake.notify_all();
    }
    void disarm() { arm(nullptr, std::chrono::seconds(0)); }

private:
    void watch()
    {
        std::unique_lock lock(m_mutex);
        while (!m_quit) {
            if (m_step && std::chrono::steady_clock::now() > m_deadline) {
                std::fprintf(stderr, "FAIL: hung in: %s\n", m_step);
                std::abort();
            }
            m_wake.wait_for(lock, std::chrono::milliseconds(100));
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    const char *m_step = nullptr;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_quit = false;
    std::thread m_thread;
};

// The names of this process's threads, as `top -H` shows them.
QStringList threadNames()
{
    QStringList names;
    for (const std::string &name : LoopThread::processThreadNames())
        names.append(QString::fromStdString(name));
    return names;
}

// A fill large enough for Qt's raster engine to spread it over the shared pool.
void paintLargeImage()
{
    QImage image(3840, 2160, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 3840, 2160);
    gradient.setColorAt(0, Qt::red);
    gradient.setColorAt(1, Qt::blue);
    painter.fillRect(image.rect(), gradient);
    painter.drawImage(QRect(0, 0, 1920, 1080),
                      image.scaled(1920, 1080, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

} // namespace

class TestLongLoops : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_defaultPool = QThreadPool::globalInstance()->maxThreadCount(); }
    void cleanup() { QThreadPool::globalInstance()->setMaxThreadCount(m_defaultPool); }

    void startsPublishAndStopsReturn_data()
    {
        QTest::addColumn<int>("poolThreads");
        // 0: the pool as Qt sizes it for this process's cores (run pinned, too).
        QTest::newRow("one pool thread") << 1;
        QTest::newRow("two pool threads") << 2;
        QTest::newRow("pool as sized") << 0;
    }
    void startsPublishAndStopsReturn()
    {
        QFETCH(int, poolThreads);
        if (poolThreads > 0)
            QThreadPool::globalInstance()->setMaxThreadCount(poolThreads);
        hlr::test::StoredSettings().clear();
        Watchdog watchdog;
        AppController app;
        MosaicOutput *mosaic = app.mosaic();
        mosaic->setName(QStringLiteral("Loops Mosaic"));
        mosaic->setResolution(0);
        mosaic->setRate(0);
        PatternBank *generators = app.generators();
        while (generators->count() < kGenerators)
            generators->addPattern();

        for (int round = 0; round < 2; ++round) {
            watchdog.arm("starting", std::chrono::seconds(20));
            mosaic->start();
            for (int i = 0; i < kGenerators; ++i) {
                generators->at(i)->setResolution(0);
                generators->at(i)->setRate(0);
                generators->start(i);
                QVERIFY(generators->at(i)->running());
            }
            watchdog.arm("publishing", std::chrono::seconds(60));
            // No loop keeps a thread of the shared pool (short tasks come and go there).
            QTRY_COMPARE_WITH_TIMEOUT(QThreadPool::globalInstance()->activeThreadCount(), 0, 5000);
            QTRY_VERIFY_WITH_TIMEOUT(mosaic->framesSent() > 0, 10000);
            for (int i = 0; i < kGenerators; ++i)
                QTRY_VERIFY_WITH_TIMEOUT(generators->at(i)->framesSent() > 0, 10000);
            // What the loops publish reaches a receiver.
            const QString last = hlr::test::findSource(generators->at(kGenerators - 1)->name(), 10000);
            QVERIFY(!last.isEmpty());
            NdiReceiver receiver;
            receiver.start(last, false);
            QTRY_VERIFY_WITH_TIMEOUT(receiver.connected() && receiver.fps() > 0, 15000);
            receiver.stop();

            // The painter still finishes while every loop runs.
            watchdog.arm("painting beside the loops", std::chrono::seconds(30));
            paintLargeImage();

            watchdog.arm("stopping", std::chrono::seconds(10));
            for (int i = 0; i < kGenerators; ++i) {
                generators->at(i)->stop();
                QVERIFY(!generators->at(i)->running());
            }
            mosaic->stop();
            QVERIFY(!mosaic->running());
            watchdog.disarm();
            // Every loop ends once asked, without anyone waiting for it.
            QTRY_VERIFY_WITH_TIMEOUT(!threadNames().contains(QStringLiteral("hlr-mosaic")), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(!threadNames().contains(QStringLiteral("hlr-pattern 1")), 10000);
        }
    }

    void everyThreadIsNamed()
    {
        hlr::test::StoredSettings().clear();
        AppController app;
        MosaicOutput *mosaic = app.mosaic();
        mosaic->setName(QStringLiteral("Named Mosaic"));
        mosaic->setResolution(0);
        mosaic->setRate(0);
        PatternBank *generators = app.generators();
        while (generators->count() < 2)
            generators->addPattern();
        mosaic->start();
        for (int i = 0; i < 2; ++i) {
            generators->at(i)->setResolution(0);
            generators->at(i)->setRate(0);
            generators->start(i);
        }
        QTRY_VERIFY_WITH_TIMEOUT(mosaic->framesSent() > 0 && generators->at(1)->framesSent() > 0, 10000);
        NdiReceiver receiver;
        receiver.start(hlr::test::findSource(generators->at(0)->name(), 10000), false);
        QTRY_VERIFY_WITH_TIMEOUT(receiver.connected(), 10000);
        const QStringList names = threadNames();
        const QString all = names.join(QLatin1Char(','));
        for (const char *name : {"hlr-mosaic", "hlr-pattern 1", "hlr-pattern 2", "hlr-finder",
                                 "hlr-ndi-accept", "hlr-ndi-send", "hlr-ndi-recv"})
            QVERIFY2(names.contains(QLatin1String(name)), qPrintable(all));
        QVERIFY2(names.contains(QRegularExpression(QStringLiteral("^hlr-rx \\d+$"))), qPrintable(all));
        // A thread nobody names keeps the name of the thread that started it:
        // here only the main thread carries the program's.
        QFile program(QStringLiteral("/proc/self/comm"));
        QVERIFY(program.open(QIODevice::ReadOnly));
        QCOMPARE(names.count(QString::fromUtf8(program.readAll()).trimmed()), 1);
        receiver.stop();
        generators->stopAll();
        mosaic->stop();
    }

private:
    int m_defaultPool = 0;
};

HLR_TEST_MAIN(TestLongLoops)
#include "tst_longloops.moc"
