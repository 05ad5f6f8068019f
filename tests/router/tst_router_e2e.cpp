// End to end, with processes: test-pattern generators publish the inputs, the
// engine in this process routes them, the runtime's probe receives the outputs.
#include "RouterTestKit.h"
#include "TestEnvironment.h"

#include "router/FallbackPicture.h"
#include "router/RouterEngine.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

using namespace hlr::test;

namespace {

struct ProbeResult
{
    int exitCode = -1;
    int width = 0;
    int height = 0;
    QList<double> fps; // one figure per second, the first (partial) second left out
    QImage dump;
    QString output;

    double medianFps() const
    {
        if (fps.isEmpty())
            return 0;
        QList<double> sorted = fps;
        std::sort(sorted.begin(), sorted.end());
        return sorted.at(sorted.size() / 2);
    }
};

class Probe
{
public:
    Probe(const QString &source, int seconds, const QString &dumpPath)
        : m_dumpPath(dumpPath)
    {
        QStringList args{QStringLiteral("--source"), source, QStringLiteral("--seconds"), QString::number(seconds)};
        if (!dumpPath.isEmpty())
            args << QStringLiteral("--dump") << dumpPath;
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(binDir() + QStringLiteral("/halvaro-probe"), args);
    }
    ~Probe()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    bool finished() const { return m_process.state() == QProcess::NotRunning; }

    ProbeResult result()
    {
        ProbeResult r;
        r.exitCode = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
        r.output = QString::fromUtf8(m_process.readAllStandardOutput());
        static const QRegularExpression line(QStringLiteral("^t=(\\d+) .*width=(\\d+) height=(\\d+) .*fps=([0-9.]+)"),
                                             QRegularExpression::MultilineOption);
        auto it = line.globalMatch(r.output);
        while (it.hasNext()) {
            const auto m = it.next();
            r.width = m.captured(2).toInt();
            r.height = m.captured(3).toInt();
            if (m.captured(1).toInt() > 1)
                r.fps.append(m.captured(4).toDouble());
        }
        if (!m_dumpPath.isEmpty())
            r.dump = QImage(m_dumpPath);
        return r;
    }

private:
    QString m_dumpPath;
    QProcess m_process;
};

// A test-pattern generator process.
class PatternTool
{
public:
    PatternTool(const QString &name, const QString &pattern, const QString &resolution)
        : m_args{QStringLiteral("--name"),       name,       QStringLiteral("--pattern"), pattern,
                 QStringLiteral("--resolution"), resolution, QStringLiteral("--rate"),    QStringLiteral("25")}
        , m_name(name)
    {
        start();
    }
    ~PatternTool() { kill(); }
    void start() { m_process.start(binDir() + QStringLiteral("/halvaro-mire"), m_args); }
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString name() const { return m_name; }

private:
    QStringList m_args;
    QString m_name;
    QProcess m_process;
};

// Keeps the event loop (the engine's ticks, the receivers' posts) turning while probes run.
bool waitFor(const std::initializer_list<Probe *> &probes, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (std::all_of(probes.begin(), probes.end(), [](Probe *p) { return p->finished(); }))
            return true;
        QTest::qWait(50);
    }
    return false;
}

QRgb darkened(QRgb c)
{
    const auto f = [](int v) { return v * (255 - 185) / 255; };
    return qRgb(f(qRed(c)), f(qGreen(c)), f(qBlue(c)));
}

bool near(QRgb a, QRgb b, int tolerance = 3)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
           && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

} // namespace

class TestRouterEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { hlr::test::StoredSettings().clear(); }

    void routeLoseAndRecover()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        PatternTool main(QStringLiteral("E2E Main"), QStringLiteral("white"), QStringLiteral("1280x720"));
        PatternTool backup(QStringLiteral("E2E Backup"), QStringLiteral("grey"), QStringLiteral("1920x1080"));
        const QString mainName = findSource(main.name(), 15000);
        const QString backupName = findSource(backup.name(), 15000);
        QVERIFY(!mainName.isEmpty());
        QVERIFY(!backupName.isEmpty());

        RouterEngine engine;
        RouterOutput *out1 = engine.outputAt(0);
        RouterOutput *out2 = engine.outputAt(1);
        out1->setName(QStringLiteral("E2E Out 1"));
        out1->setFallbackMode(QStringLiteral("bars"));
        out2->setName(QStringLiteral("E2E Out 2"));
        out2->setFallbackMode(QStringLiteral("source"));
        out2->setFallbackSource(backupName);
        engine.routeAndEnable(0, mainName);
        engine.routeAndEnable(1, mainName);
        const QString out1Name = findSource(QStringLiteral("E2E Out 1"));
        const QString out2Name = findSource(QStringLiteral("E2E Out 2"));
        QVERIFY(!out1Name.isEmpty() && !out2Name.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(out1->live() && out2->live(), 10000);
        NdiReceiver *rx = engine.receiverFor(mainName);
        QVERIFY(rx);

        // Both outputs carry the input at its rate and size.
        {
            Probe p1(out1Name, 4, QString());
            Probe p2(out2Name, 4, QString());
            QVERIFY(waitFor({&p1, &p2}, 30000));
            for (Probe *p : {&p1, &p2}) {
                const ProbeResult r = p->result();
                QVERIFY2(r.exitCode == 0, qPrintable(r.output));
                QCOMPARE(r.width, 1280);
                QCOMPARE(r.height, 720);
                QVERIFY2(r.medianFps() >= 22 && r.medianFps() <= 28, qPrintable(r.output));
            }
        }

        QElapsedTimer clock;
        clock.start();
        qint64 lostAt = -1;
        qint64 connectedAt = -1;
        qint64 fallback1At = -1;
        qint64 fallback2At = -1;
        qint64 live1At = -1;
        qint64 live2At = -1;
        connect(rx, &NdiReceiver::connectedChanged, this,
                [&] { (rx->connected() ? connectedAt : lostAt) = clock.elapsed(); });
        connect(out1, &RouterOutput::stateChanged, this, [&] {
            if (out1->inFallback() && fallback1At < 0)
                fallback1At = clock.elapsed();
            if (out1->live() && fallback1At >= 0)
                live1At = clock.elapsed();
        });
        connect(out2, &RouterOutput::stateChanged, this, [&] {
            if (out2->inFallback() && fallback2At < 0)
                fallback2At = clock.elapsed();
            if (out2->live() && fallback2At >= 0)
                live2At = clock.elapsed();
        });

        main.kill();
        QTRY_VERIFY_WITH_TIMEOUT(lostAt >= 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(out1->inFallback() && out2->inFallback(), 10000);
        for (const qint64 at : {fallback1At, fallback2At}) {
            const qint64 delay = at - lostAt;
            QVERIFY2(delay >= 2000 && delay <= 4000, qPrintable(QString::number(delay)));
        }

        // Output 1: the bars with the caption naming the lost source; output 2: the other source.
        {
            Probe p1(out1Name, 2, dir.filePath(QStringLiteral("out1.ppm")));
            Probe p2(out2Name, 2, dir.filePath(QStringLiteral("out2.ppm")));
            QVERIFY(waitFor({&p1, &p2}, 30000));
            const ProbeResult r1 = p1.result();
            QVERIFY2(r1.exitCode == 0, qPrintable(r1.output));
            const QImage bars = r1.dump;
            QCOMPARE(bars.size(), QSize(1920, 1080));
            const QRgb top[] = {qRgb(191, 191, 191), qRgb(191, 191, 0), qRgb(0, 191, 191), qRgb(0, 191, 0),
                                qRgb(191, 0, 191),   qRgb(191, 0, 0),   qRgb(0, 0, 191)};
            for (int k = 0; k < 7; ++k)
                QCOMPARE(bars.pixel(int((k + 0.5) * 1920 / 7), 60), top[k]);
            QCOMPARE(bars.pixel(240, 1000), qRgb(0, 33, 76));
            QCOMPARE(bars.pixel(1680, 1000), qRgb(20, 20, 20));

            const QString label = QStringLiteral("SIGNAL PERDU – E2E Main");
            const QRect box = fallback::captionBox(label);
            const QImage plain = fallback::picture(true, QString());
            for (const QPoint p : {box.topLeft() + QPoint(3, 3), box.bottomRight() - QPoint(3, 3)})
                QVERIFY(near(bars.pixel(p), darkened(plain.pixel(p))));
            for (const QPoint p : {box.topLeft() - QPoint(3, 0), box.bottomRight() + QPoint(3, 0)})
                QCOMPARE(bars.pixel(p), plain.pixel(p));
            int white = 0;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    white += near(bars.pixel(x, y), qRgb(255, 255, 255), 10) ? 1 : 0;
            QVERIFY2(white > 500, qPrintable(QString::number(white)));
            QCOMPARE(bars, fallback::picture(true, label).convertToFormat(bars.format()));

            const ProbeResult r2 = p2.result();
            QVERIFY2(r2.exitCode == 0, qPrintable(r2.output));
            QCOMPARE(r2.dump.size(), QSize(1920, 1080));
            QCOMPARE(r2.dump.pixel(20, 20), qRgb(128, 128, 128));
        }
        QVERIFY(engine.receiverFor(backupName));

        main.start();
        QTRY_VERIFY_WITH_TIMEOUT(out1->live() && out2->live(), 20000);
        QVERIFY(connectedAt >= 0);
        for (const qint64 at : {live1At, live2At}) {
            const qint64 wait = at - connectedAt;
            QVERIFY2(wait >= 0 && wait <= 1000, qPrintable(QString::number(wait)));
        }
        QVERIFY(!out1->inFallback() && !out2->inFallback());
        QVERIFY(!engine.receiverFor(backupName));

        Probe p1(out1Name, 3, dir.filePath(QStringLiteral("back1.ppm")));
        Probe p2(out2Name, 3, dir.filePath(QStringLiteral("back2.ppm")));
        QVERIFY(waitFor({&p1, &p2}, 30000));
        for (Probe *p : {&p1, &p2}) {
            const ProbeResult r = p->result();
            QVERIFY2(r.exitCode == 0, qPrintable(r.output));
            QCOMPARE(r.dump.size(), QSize(1280, 720));
            QCOMPARE(r.dump.pixel(20, 20), qRgb(255, 255, 255));
            QVERIFY2(r.medianFps() >= 22, qPrintable(r.output));
        }
    }
};

HLR_TEST_MAIN(TestRouterEndToEnd)
#include "tst_router_e2e.moc"
