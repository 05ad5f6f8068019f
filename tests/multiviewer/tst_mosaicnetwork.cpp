// The mosaic as another process receives it: a probe publishes moving bars,
// the controller of this process shows them in its first tile and publishes
// the wall, and a second probe receives the wall.
#include "TestEnvironment.h"

#include "ProbeProcess.h"
#include "RouterTestKit.h"

#include "app/AppController.h"
#include "multiviewer/MosaicOutput.h"
#include "ndi/NdiReceiver.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <set>

namespace {

// The probe's bars after conversion: white, yellow, cyan, green, magenta, red, blue, black.
const QRgb kBars[8] = {qRgb(191, 191, 191), qRgb(191, 191, 0), qRgb(0, 191, 191), qRgb(0, 191, 0),
                       qRgb(191, 0, 191),   qRgb(191, 0, 0),   qRgb(0, 0, 191),   qRgb(0, 0, 0)};

int barOf(QRgb c)
{
    for (int i = 0; i < 8; ++i) {
        if (std::abs(qRed(c) - qRed(kBars[i])) <= 20 && std::abs(qGreen(c) - qGreen(kBars[i])) <= 20
            && std::abs(qBlue(c) - qBlue(kBars[i])) <= 20)
            return i;
    }
    return -1;
}

} // namespace

class TestMosaicNetwork : public QObject
{
    Q_OBJECT

private slots:
    void probeReceivesTheWall()
    {
        hlr::test::StoredSettings().clear();
        ProbeProcess source;
        const QString sourceName = source.startSender(QStringLiteral("Mosaic Src"),
                                                      {"--size", "1280x720", "--rate", "30/1", "--fourcc", "UYVY"});
        QVERIFY(!sourceName.isEmpty());

        AppController app;
        // Full quality: the 720-line picture itself, decoded as BT.709. (A proxy
        // of it has 360 lines and is shown as BT.601, like the tile shows it.)
        app.reception()->setFullQuality(true);
        app.assign(0, sourceName);
        QTRY_VERIFY_WITH_TIMEOUT(app.slotAt(0)->receiver()->connected(), 10000);
        MosaicOutput *mosaic = app.mosaic();
        mosaic->setName(QStringLiteral("Test Mosaic Net"));
        mosaic->setResolution(0);
        mosaic->setRate(0);
        mosaic->start();
        const QString name = hlr::test::findSource(QStringLiteral("Test Mosaic Net"));
        QVERIFY(!name.isEmpty());

        // Run asynchronously: the mosaic's snapshots need this event loop.
        QTemporaryDir dir;
        const QString dump = dir.filePath(QStringLiteral("mosaic.ppm"));
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(ProbeProcess::program(), {"--source", name, "--seconds", "3.5", "--dump", dump});
        QTRY_VERIFY_WITH_TIMEOUT(probe.state() == QProcess::NotRunning, 30000);
        QCOMPARE(probe.exitCode(), 0);
        const QString output = QString::fromUtf8(probe.readAllStandardOutput());
        const QRegularExpression second(QStringLiteral(
            "t=(\\d+) connected=1 width=(\\d+) height=(\\d+) fourcc=(\\w+) fps=([\\d.]+) frames=(\\d+) .* rate=(\\d+/\\d+)"));
        QRegularExpressionMatch last;
        for (auto it = second.globalMatch(output); it.hasNext();)
            last = it.next();
        QVERIFY2(last.hasMatch(), qPrintable(output));
        QCOMPARE(last.captured(2).toInt(), 1280);
        QCOMPARE(last.captured(3).toInt(), 720);
        QCOMPARE(last.captured(4), QStringLiteral("BGRX"));
        QVERIFY2(last.captured(6).toInt() > 0, qPrintable(output));
        QCOMPARE(last.captured(7), QStringLiteral("25/1"));

        // The first cell (639 × 359) shows the bars, about 80 pixels each, under the name band.
        const QImage image(dump);
        QCOMPARE(image.size(), QSize(1280, 720));
        int matched = 0;
        std::set<int> seen;
        for (int x = 4; x < 635; ++x) {
            const int bar = barOf(image.pixel(x, 200));
            matched += bar >= 0 ? 1 : 0;
            seen.insert(bar);
        }
        QVERIFY2(matched > 631 * 9 / 10, qPrintable(QString::number(matched)));
        QVERIFY(seen.size() >= 7);
        // The second cell has no source: black under its band.
        QCOMPARE(image.pixel(960, 200), qRgb(0, 0, 0));
        mosaic->stop();
    }
};

HLR_TEST_MAIN(TestMosaicNetwork)
#include "tst_mosaicnetwork.moc"
