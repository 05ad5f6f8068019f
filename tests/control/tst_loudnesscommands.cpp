/*
 * Plays a tone of known level through a TestSender into a tile's receiver and compares the
 * measured loudness with what the commands and the metrics page report. Each slot builds its own
 * tiles, LoudnessTarget and CommandInterpreter, and gives the same tiles to the target and to
 * install(). Commands then go straight to execute(), without a server between. Two data-driven
 * slots cover the rest: which tile arguments a reset takes, and how an OSC message becomes a
 * command with parameters.
 */
#include "TestEnvironment.h"
#include "TestSender.h"

#include "control/AudioCommands.h"
#include "control/CommandInterpreter.h"
#include "control/LoudnessCommands.h"
#include "control/MetricsCommands.h"
#include "multiviewer/LoudnessTarget.h"
#include "multiviewer/Tile.h"

#include <QElapsedTimer>
#include <QSettings>

#include <cmath>

using hlr::test::TestSender;

namespace {

// Sends `send` every 20 ms until `done`, for at most 10 s.
template<typename Send, typename Done>
bool sendUntil(Send send, Done done)
{
    QElapsedTimer timer;
    timer.start();
    // done() is asked before the first send, so a condition that already holds sends nothing.
    // qWait() rather than a plain sleep keeps this thread's event loop turning between sends.
    while (!done()) {
        if (timer.elapsed() > 10000)
            return false;
        send();
        QTest::qWait(20);
    }
    return true;
}

} // namespace

// The remote commands on loudness: each tile's measures in "loudness" and in
// the metrics page, and the reset of one tile or of all.
class TestLoudnessCommands : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and each data row, so no row sees settings
    // stored by an earlier one.
    void init() { hlr::test::StoredSettings().clear(); }

    void measuresAndReset()
    {
        TestSender sender(QStringLiteral("Loudness commands"));
        QVERIFY(sender.isValid());
        // Tiles are built with numbers from 0, while replies and parameters count from 1: first is
        // tile 1 in all the checks below.
        Tile first(0);
        Tile second(1);
        Tile empty(2);
        const QList<Tile *> tiles{&first, &second, &empty};
        LoudnessTarget target(tiles);
        target.setTarget(-24.0);
        CommandInterpreter interpreter(nullptr);
        loudnesscommands::install(interpreter, tiles, &target);
        first.setSourceName(sender.name());
        // This tile has a source name but its receiver is not started here, so it must be listed
        // with null measures. The third tile has no name at all and must be absent from the list.
        second.setSourceName(QStringLiteral("NOWHERE (absent)"));
        first.receiver()->start(first.sourceName(), true);

        QVariantMap reply = interpreter.execute(QStringLiteral("loudness"), {});
        QCOMPARE(reply.value("ok").toBool(), true);
        QCOMPARE(reply.value("target_lufs").toDouble(), -24.0);
        // Only the target was set above; 1.0 is the tolerance LoudnessTarget has without being
        // told.
        QCOMPARE(reply.value("tolerance_lu").toDouble(), 1.0);
        QVariantList list = reply.value("tiles").toList();
        // Tiles without a source are left out; no measure reads as null.
        QCOMPARE(list.size(), 2);
        QVERIFY(list.at(1).toMap().value("short_term_lufs").isNull());
        QVERIFY(list.at(1).toMap().value("true_peak_dbtp").isNull());

        const auto shortTerm = [&first] { return first.receiver()->shortTermLufs(); };
        // Two waits, because the integrated value may settle later than the short-term one. The
        // reply is read only after both are within 0.1 of the tone's level; earlier it could still
        // show a measure on its way there.
        QVERIFY(sendUntil([&] { sender.sendTone(-13.0); }, [&] { return std::abs(shortTerm() - -13.0) <= 0.1; }));
        QVERIFY(sendUntil([&] { sender.sendTone(-13.0); },
                          [&] { return std::abs(first.receiver()->integratedLufs() - -13.0) <= 0.1; }));
        list = interpreter.execute(QStringLiteral("loudness"), {}).value("tiles").toList();
        const QVariantMap entry = list.at(0).toMap();
        QCOMPARE(entry.value("tile").toInt(), 1);
        QCOMPARE(entry.value("channels").toInt(), 2);
        QVERIFY(std::abs(entry.value("short_term_lufs").toDouble() - -13.0) <= 0.1);
        QVERIFY(std::abs(entry.value("momentary_lufs").toDouble() - -13.0) <= 0.1);
        QVERIFY(std::abs(entry.value("integrated_lufs").toDouble() - -13.0) <= 0.1);
        QVERIFY(std::abs(entry.value("true_peak_dbtp").toDouble() - -13.0) <= 0.2);

        // "audio", each tile's sound, carries the same.
        audiocommands::install(interpreter, tiles);
        // value(0) and toMap() give empty values when something is missing, so a reply of the
        // wrong shape fails the comparisons below instead of stopping on a bad index.
        const QVariantMap audio = interpreter.execute(QStringLiteral("audio"), {})
                                      .value("tiles")
                                      .toList()
                                      .value(0)
                                      .toMap()
                                      .value("loudness")
                                      .toMap();
        QVERIFY(std::abs(audio.value("short_term_lufs").toDouble() - -13.0) <= 0.1);
        QCOMPARE(audio.value("channels").toInt(), 2);

        // The metrics page carries the same, and nothing for a tile without a measure.
        const QByteArray page = metricscommands::page(interpreter, tiles);
        // The searched text stops after the tile label, without a closing brace, because further
        // labels may follow. It does need tile to be the first label.
        QVERIFY2(page.contains("halvaro_tile_loudness_short_term_lufs{tile=\"1\""), page.constData());
        QVERIFY(page.contains("halvaro_tile_true_peak_dbtp{tile=\"1\""));
        QVERIFY(!page.contains("halvaro_tile_loudness_integrated_lufs{tile=\"2\""));

        // Reset of the tile: the integrated loudness counts from there.
        reply = interpreter.execute(QStringLiteral("loudness/reset"), {{"tile", "1"}});
        QCOMPARE(reply.value("ok").toBool(), true);
        // The new tone is 20 dB lower, so what was measured before the reset cannot hide: an
        // energy mean over equal stretches of -13 and -33 would be about -16, far outside the 0.1
        // allowed.
        QVERIFY(sendUntil([&] { sender.sendTone(-33.0); }, [&] { return std::abs(shortTerm() - -33.0) <= 0.1; }));
        QVERIFY2(std::abs(first.receiver()->integratedLufs() - -33.0) <= 0.1,
                 qPrintable(QString::number(first.receiver()->integratedLufs())));
        first.receiver()->stop();
    }

    void resetArguments_data()
    {
        QTest::addColumn<CommandInterpreter::Params>("params");
        QTest::addColumn<QString>("error"); // "" when it succeeds
        QTest::newRow("every tile") << CommandInterpreter::Params{} << QString();
        // The word for all tiles is accepted in capitals; it has the same effect on the reply as
        // leaving the parameter out.
        QTest::newRow("all") << CommandInterpreter::Params{{"tile", "ALL"}} << QString();
        QTest::newRow("tile 2") << CommandInterpreter::Params{{"tile", "2"}} << QString();
        // With two tiles the valid numbers are 1 and 2. 0 and 3 lie just outside on either side,
        // and a word that is no number gets the same error.
        QTest::newRow("tile 0") << CommandInterpreter::Params{{"tile", "0"}} << QStringLiteral("tuile invalide (1–2)");
        QTest::newRow("tile 3") << CommandInterpreter::Params{{"tile", "3"}} << QStringLiteral("tuile invalide (1–2)");
        QTest::newRow("a word") << CommandInterpreter::Params{{"tile", "un"}} << QStringLiteral("tuile invalide (1–2)");
    }
    void resetArguments()
    {
        QFETCH(CommandInterpreter::Params, params);
        QFETCH(QString, error);
        Tile a(0);
        Tile b(1);
        const QList<Tile *> tiles{&a, &b};
        LoudnessTarget target(tiles);
        CommandInterpreter interpreter(nullptr);
        loudnesscommands::install(interpreter, tiles, &target);
        const QVariantMap reply = interpreter.execute(QStringLiteral("loudness/reset"), params);
        // One column serves both checks: an empty error means ok must be true. A reply without an
        // "error" entry reads as an empty string, which matches the rows that succeed.
        QCOMPARE(reply.value("ok").toBool(), error.isEmpty());
        QCOMPARE(reply.value("error").toString(), error);
    }

    // OSC: /hlr/loudness/reset, with the tile in the address or as an argument.
    void oscForms_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QList<osc::OscArgument>>("arguments");
        QTest::addColumn<QString>("tile"); // "" for none
        QTest::newRow("alone") << QStringLiteral("/hlr/loudness/reset") << QList<osc::OscArgument>{} << QString();
        // The last part of the address must leave the command name and become the "tile"
        // parameter.
        QTest::newRow("in the address") << QStringLiteral("/hlr/loudness/reset/2") << QList<osc::OscArgument>{}
                                        << QStringLiteral("2");
        QTest::newRow("an argument") << QStringLiteral("/hlr/loudness/reset")
                                     << QList<osc::OscArgument>{{osc::OscArgument::Int, QStringLiteral("4")}}
                                     << QStringLiteral("4");
    }
    void oscForms()
    {
        QFETCH(QString, address);
        QFETCH(QList<osc::OscArgument>, arguments);
        QFETCH(QString, tile);
        Tile a(0);
        LoudnessTarget target({&a});
        CommandInterpreter interpreter(nullptr);
        // Only one tile is installed, yet the rows name tiles 2 and 4: oscCommand() only
        // translates the message and does not check the range, which is tested through execute()
        // in resetArguments.
        loudnesscommands::install(interpreter, {&a}, &target);
        const std::optional<osc::OscCommand> command = interpreter.oscCommand({address, arguments});
        // A message that is no command gives an empty optional; the slot must end here, before it
        // is dereferenced.
        QVERIFY(command);
        QCOMPARE(command->command, QStringLiteral("loudness/reset"));
        QCOMPARE(command->params.value(QStringLiteral("tile")), tile);
        // value() gives an empty string for a missing parameter and for an empty one alike, so its
        // absence needs a check of its own.
        QCOMPARE(command->params.contains(QStringLiteral("tile")), !tile.isEmpty());
    }
};

HLR_TEST_MAIN(TestLoudnessCommands)
#include "tst_loudnesscommands.moc"
