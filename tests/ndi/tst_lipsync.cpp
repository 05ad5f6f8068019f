#include "TestEnvironment.h"
#include "../ndiruntime/ProbeProcess.h"

#include "ndi/NdiReceiver.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// One frame at the senders' rate: the precision asked of the measure.
constexpr int kFrameMs = 1000 / 30;
const QStringList kMarked{"--size", "960x540", "--rate", "30/1", "--marks"};

} // namespace

// Lip sync measured on the receive path, from a sender in another process
// whose sound is shifted by a known amount against its pictures.
class TestLipSync : public QObject
{
    Q_OBJECT

private slots:
    void receiverMeasuresTheDelay_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QString>("text");
        QTest::newRow("in step") << 0 << "";
        QTest::newRow("+20 ms") << 20 << "son en retard de";
        QTest::newRow("-20 ms") << -20 << "son en avance de";
        QTest::newRow("+80 ms") << 80 << "son en retard de";
        QTest::newRow("-80 ms") << -80 << "son en avance de";
        QTest::newRow("+200 ms") << 200 << "son en retard de";
        QTest::newRow("-200 ms") << -200 << "son en avance de";
    }
    void receiverMeasuresTheDelay()
    {
        QFETCH(int, delayMs);
        QFETCH(QString, text);
        ProbeProcess probe;
        const QString name = probe.startSender(QStringLiteral("Sync %1").arg(delayMs),
                                               kMarked + QStringList{"--audio-delay", QString::number(delayMs)});
        QVERIFY(!name.isEmpty());
        NdiReceiver receiver;
        QSignalSpy changes(&receiver, &NdiReceiver::syncChanged);
        receiver.start(name, true);
        QTRY_VERIFY_WITH_TIMEOUT(receiver.syncKnown(), 15000);
        QVERIFY2(std::abs(receiver.avOffsetMs() - delayMs) <= kFrameMs, qPrintable(receiver.syncText()));
        QVERIFY2(receiver.syncText().startsWith(text), qPrintable(receiver.syncText()));

        // The marks end with the source: the offset is unknown again.
        probe.terminate();
        QTRY_VERIFY_WITH_TIMEOUT(!receiver.syncKnown(), 10000);
        QVERIFY(receiver.syncText().isEmpty());
        QVERIFY(changes.count() >= 2);
    }

    // A source without the marks is never taken for a test pattern.
    void noMarksNoOffset()
    {
        ProbeProcess probe;
        const QString name =
            probe.startSender(QStringLiteral("Plain"), {"--size", "960x540", "--rate", "30/1", "--audio"});
        QVERIFY(!name.isEmpty());
        NdiReceiver receiver;
        receiver.start(name, true);
        QTRY_VERIFY_WITH_TIMEOUT(receiver.connected(), 10000);
        QTest::qWait(4000);
        QVERIFY(!receiver.syncKnown());
    }

    // The probe reads the same offset once a second.
    void probeReportsTheOffset()
    {
        ProbeProcess sender;
        const QString name =
            sender.startSender(QStringLiteral("Sync probe"), kMarked + QStringList{"--audio-delay", "-80"});
        QVERIFY(!name.isEmpty());
        QByteArray output;
        QCOMPARE(ProbeProcess::run({"--sync", name, "--seconds", "6"}, output), 0);
        const QRegularExpression line(QStringLiteral("^t=(\\d+) av_offset_ms=(\\S+)$"),
                                      QRegularExpression::MultilineOption);
        QList<QString> values;
        for (auto m = line.globalMatch(QString::fromUtf8(output)); m.hasNext();)
            values.append(m.next().captured(2));
        QVERIFY2(values.size() >= 5, output.constData());
        // Unknown until the marks are recognised, then the delay.
        QCOMPARE(values.first(), QStringLiteral("n/a"));
        bool ok = false;
        const double last = values.last().toDouble(&ok);
        QVERIFY2(ok && std::abs(last + 80) <= kFrameMs, output.constData());
    }
};

HLR_TEST_MAIN(TestLipSync)
#include "tst_lipsync.moc"
