/*
 * Sends "tally/set" and "tally" through ControlServer::execute and checks that three views agree:
 * the reply, the label the tile shows and the full report. One AppController serves the whole run,
 * and init() blanks the tallies before each test function and each data row, so the rows don't
 * depend on their order. Tiles are numbered 1 to 64 in commands and replies, while slotAt() and
 * the report list count from 0.
 */
#include "TestEnvironment.h"

#include "app/AppController.h"
#include "control/ControlServer.h"
#include "multiviewer/Tile.h"

// The tally commands of the remote control: a tile's tally set by hand, and
// every tile's tally and label read back, beside the router's state.
class TestTallyCommands : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppController> m_app;

    QVariantMap run(const QString &command, const ControlServer::Params &params = {})
    {
        return m_app->control()->execute(command, params);
    }

private slots:
    void initTestCase() { m_app = std::make_unique<AppController>(); }
    void cleanupTestCase() { m_app.reset(); }

    void init()
    {
        // Clears lamps and label text only. A changed TSL index survives, which is why report()
        // puts its own back.
        for (Tile *tile : m_app->tiles())
            tile->setTally(TallyState(), QString());
    }

    void set_data()
    {
        QTest::addColumn<ControlServer::Params>("params");
        QTest::addColumn<QString>("expected"); // "left right text brightness program preview umd label", or the error

        // clang-format off
        QTest::newRow("programme") << ControlServer::Params{{"tile", "3"}, {"program", "1"}}
                                   << "red red off 3 1 0 '' '— aucune —'";
        QTest::newRow("preview") << ControlServer::Params{{"tile", "3"}, {"preview", "true"}}
                                 << "green green off 3 0 1 '' '— aucune —'";
        // With both flags the sides are split: left red for programme, right green for preview.
        QTest::newRow("both") << ControlServer::Params{{"tile", "3"}, {"program", "on"}, {"preview", "yes"}}
                              << "red green off 3 1 1 '' '— aucune —'";
        // The green text lamp alone is enough to report preview, while amber on the left counts as
        // neither. The tab and the outer spaces are removed from the label.
        QTest::newRow("each lamp, and a label")
            << ControlServer::Params{{"tile", "64"}, {"left", "Amber"}, {"right", "off"}, {"text", "green"},
                                     {"umd", " CAM\t64 "}}
            << "amber off green 3 0 1 'CAM64' 'CAM64'";
        // At brightness 0 the lamps read back as off and programme as 0, although programme was
        // requested in the same command.
        QTest::newRow("brightness 0 puts it out")
            << ControlServer::Params{{"tile", "1"}, {"program", "1"}, {"brightness", "0"}}
            << "off off off 0 0 0 '' '— aucune —'";
        QTest::newRow("a label alone keeps the tally") << ControlServer::Params{{"tile", "2"}, {"umd", "VT"}}
                                                       << "off off off 3 0 0 'VT' 'VT'";
        // A missing tile gives the same error as one outside 1 to 64.
        QTest::newRow("no tile") << ControlServer::Params{{"program", "1"}} << "tuile invalide (1–64)";
        QTest::newRow("tile 0") << ControlServer::Params{{"tile", "0"}} << "tuile invalide (1–64)";
        QTest::newRow("tile 65") << ControlServer::Params{{"tile", "65"}} << "tuile invalide (1–64)";
        QTest::newRow("unknown colour") << ControlServer::Params{{"tile", "1"}, {"left", "blue"}}
                                        << "couleur : off | red | green | amber";
        QTest::newRow("brightness out of range") << ControlServer::Params{{"tile", "1"}, {"brightness", "4"}}
                                                 << "luminosité : 0 à 3";
        // clang-format on
    }

    void set()
    {
        QFETCH(ControlServer::Params, params);
        QFETCH(QString, expected);
        const QVariantMap reply = run(QStringLiteral("tally/set"), params);
        // A refusal holds just "ok" and "error". A row meant to succeed fails here too, since its
        // expected text is no error message.
        if (!reply.value("ok").toBool()) {
            QCOMPARE(reply.value("error").toString(), expected);
            QCOMPARE(reply.size(), 2);
            return;
        }
        const QVariantMap t = reply.value("tile").toMap();
        QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5 %6 '%7' '%8'")
                     .arg(t.value("left").toString(), t.value("right").toString(), t.value("text").toString())
                     .arg(t.value("brightness").toInt())
                     .arg(int(t.value("program").toBool()))
                     .arg(int(t.value("preview").toBool()))
                     .arg(t.value("umd").toString(), t.value("label").toString()),
                 expected);
        // What the command answers is what the tile shows and what the report gives.
        const int tile = t.value("tile").toInt();
        QCOMPARE(m_app->slotAt(tile - 1)->label(), t.value("label").toString());
        // Compares the whole map, so the report must give the same keys and values as the reply to
        // the set command.
        QCOMPARE(run(QStringLiteral("tally")).value("tiles").toList().at(tile - 1).toMap(), t);
    }

    void report()
    {
        // Slot 9 is tile 10. An index of 33 differs from the tile's number, so the two fields
        // can't be mistaken for each other below.
        m_app->slotAt(9)->setTslIndex(33);
        run(QStringLiteral("tally/set"), {{"tile", "10"}, {"program", "1"}, {"umd", "Cam 10"}});
        // Upper case on purpose: the command name must match whatever its case.
        const QVariantMap reply = run(QStringLiteral("TALLY"));
        QVERIFY(reply.value("ok").toBool());
        const QVariantList tiles = reply.value("tiles").toList();
        QCOMPARE(tiles.size(), 64);
        QCOMPARE(tiles.at(0).toMap().value("tsl_index").toInt(), 1);
        const QVariantMap ten = tiles.at(9).toMap();
        QCOMPARE(ten.value("tile").toInt(), 10);
        QCOMPARE(ten.value("tsl_index").toInt(), 33);
        QCOMPARE(ten.value("umd").toString(), QStringLiteral("Cam 10"));
        QCOMPARE(ten.value("left").toString(), QStringLiteral("red"));
        // The router's state document is left as it was.
        QVERIFY(!run(QStringLiteral("state")).contains(QStringLiteral("tiles")));
        m_app->slotAt(9)->setTslIndex(10);
    }
};

HLR_TEST_MAIN(TestTallyCommands)
#include "tst_tallycommands.moc"
