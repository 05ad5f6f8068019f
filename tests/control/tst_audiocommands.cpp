/*
 * Runs the lip sync measure end to end: a probe process sends a pattern with shifted sound, the
 * first tile receives it, and the control server's "audio" and "metrics" answers must agree on the
 * offset.
 */
#include "TestEnvironment.h"
#include "../ndiruntime/ProbeProcess.h"

#include "app/AppController.h"
#include "control/ControlServer.h"
#include "multiviewer/Tile.h"
#include "ndi/NdiReceiver.h"

// The tiles' sound measures over the remote control: the lip sync of a test
// pattern in "audio" and on the health page, nothing for the other tiles.
class TestAudioCommands : public QObject
{
    Q_OBJECT

private slots:
    void offsetOfAPattern()
    {
        // Cleared before the controller is built, so that it starts without stored settings.
        hlr::test::StoredSettings().clear();
        AppController app;
        ProbeProcess probe;
        const QString name = probe.startSender(
            QStringLiteral("Lip sync"), {"--size", "960x540", "--rate", "25/1", "--marks", "--audio-delay", "-80"});
        QVERIFY(!name.isEmpty());
        Tile *tile = app.tiles().at(0);
        tile->setSourceName(name);
        tile->receiver()->start(name, true);
        // The offset is known only after some reception; the macro keeps the event loop running
        // while it waits.
        QTRY_VERIFY_WITH_TIMEOUT(tile->receiver()->syncKnown(), 15000);

        const QVariantList tiles = app.control()->execute(QStringLiteral("audio"), {}).value("tiles").toList();
        QCOMPARE(tiles.size(), app.tiles().size());
        const QVariantMap first = tiles.at(0).toMap();
        QCOMPARE(first.value("tile").toInt(), 1);
        QCOMPARE(first.value("source").toString(), name);
        // Within a frame of the delay.
        QVERIFY2(std::abs(first.value("av_offset_ms").toInt() + 80) <= 40, qPrintable(first.value("sync").toString()));
        // A negative offset means the sound comes early, hence the wording for -80.
        QVERIFY(first.value("sync").toString().startsWith("son en avance de "));
        const QVariantMap second = tiles.at(1).toMap();
        // A tile without a measure reports null rather than 0, which would read as perfect sync.
        QVERIFY(second.value("av_offset_ms").isNull());
        QCOMPARE(second.value("sync").toString(), QString());

        const QByteArray page =
            app.control()->execute(QStringLiteral("metrics"), {}).value(QStringLiteral("document")).toByteArray();
        // MultilineOption lets ^ and $ match at each line of the page; a line for tile 1 ending in
        // "} -80" yields "1" and "-80".
        const QRegularExpression sample(QStringLiteral("^halvaro_tile_av_offset_ms\\{tile=\"(\\d+)\"[^}]*\\} (\\S+)$"),
                                        QRegularExpression::MultilineOption);
        QStringList seen;
        for (auto m = sample.globalMatch(QString::fromUtf8(page)); m.hasNext();) {
            const QRegularExpressionMatch match = m.next();
            seen.append(match.captured(1));
            QCOMPARE(match.captured(2).toInt(), first.value("av_offset_ms").toInt());
        }
        // Also fails when no line matched, a case in which the loop above would have compared
        // nothing.
        QCOMPARE(seen, QStringList{"1"});
    }
};

HLR_TEST_MAIN(TestAudioCommands)
#include "tst_audiocommands.moc"
