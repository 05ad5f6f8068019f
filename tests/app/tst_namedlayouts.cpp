#include "TestEnvironment.h"
#include "TestSender.h"

#include "app/AppController.h"
#include "multiviewer/NamedLayouts.h"
#include "multiviewer/Tile.h"
#include "multiviewer/TileOverlays.h"
#include "settings/DocumentStore.h"

#include <QSettings>
#include <QSignalSpy>

#include <atomic>
#include <limits>
#include <memory>

using hlr::test::TestSender;

namespace {
// What followed the prefix in each start message, in order of arrival. A test clears it just
// before the step whose starts it wants to count.
QStringList g_starts;
// The handler that collect() replaced: messages it does not keep are forwarded here, and cleanup()
// puts it back.
QtMessageHandler g_previous = nullptr;
// Start messages are kept and not forwarded; the rest still reach the test framework. A message
// ending in "PC (B)" Proxy, quotes included, leaves exactly that text in g_starts.
void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString prefix = QStringLiteral("réception démarrée : ");
    if (message.startsWith(prefix))
        g_starts.append(message.mid(prefix.size()));
    else if (g_previous)
        g_previous(type, context, message);
}

// A valid stored layout named `name`: one tile showing `source`.
QString storedLayout(const QString &name, const QString &source = QStringLiteral("PC (A)"))
{
    // Fields not set here keep the defaults of NamedLayout, and the corruption rows rely on them:
    // they look for clockPos 2, overlays 0 and the alarms at false in the text. A 1 x 1 grid needs
    // one column fraction, one row fraction and one tile to read back.
    NamedLayout layout;
    layout.name = name;
    layout.cols = layout.rows = 1;
    layout.colFr = layout.rowFr = {1.0};
    NamedLayout::Tile tile;
    tile.source = source;
    layout.tiles = {tile};
    return QString::fromUtf8(layout.toJson());
}
} // namespace

// The walls kept under a name, through the application root as the window and
// the remote control use them: kept, recalled, renamed, deleted, stored.
class TestNamedLayouts : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        hlr::test::StoredSettings().clear();
        QDir(DocumentStore(QStringLiteral("layouts")).folder()).removeRecursively();
        g_starts.clear();
        qputenv("HLR_DEBUG", "1");
        g_previous = qInstallMessageHandler(collect);
    }
    void cleanup()
    {
        qInstallMessageHandler(g_previous);
        qunsetenv("HLR_DEBUG");
    }

    // Each step "save NAME", "rename N NAME" or "remove N" (N from 1); the
    // names listed after, also by a new start, and the last step's refusal.
    void operations_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("names");
        // Empty when the last step succeeded. Save and rename give their reason as text; remove
        // gives only a bool, which operations() turns into "false".
        QTest::addColumn<QString>("refusal");

        // clang-format off
        QTest::newRow("two saved") << QStringList{"save Plateau", "save Interview"}
                                   << QStringList{"Plateau", "Interview"} << QString();
        // Names are matched without regard to case. The third save takes over entry 0 with its new
        // spelling instead of adding a third entry.
        QTest::newRow("same name, another case, replaces in place")
            << QStringList{"save Plateau", "save Interview", "save PLATEAU"} << QStringList{"PLATEAU", "Interview"}
            << QString();
        // After the verb and its separator three spaces remain, which trim to nothing.
        QTest::newRow("blank name") << QStringList{"save    "} << QStringList{} << "Nom vide";
        // The space, tab, bell and space between the words collapse together into one space, and
        // the outer spaces go.
        QTest::newRow("name trimmed, inner runs and controls made one space")
            << QStringList{"save   Plateau \t\u0007 2 "} << QStringList{"Plateau 2"} << QString();
        QTest::newRow("name cut at 64") << QStringList{"save " + QString(70, u'x')} << QStringList{QString(64, u'x')}
                                        << QString();
        QTest::newRow("renamed") << QStringList{"save A", "save B", "rename 2 C"} << QStringList{"A", "C"} << QString();
        // "a" meets A at index 0, again whatever the case, so B keeps its name.
        QTest::newRow("renamed onto another's name")
            << QStringList{"save A", "save B", "rename 2 a"} << QStringList{"A", "B"}
            << "Une disposition porte déjà ce nom";
        // The layout being renamed does not count as a holder of the name, otherwise changing only
        // the case would be refused.
        QTest::newRow("renamed to its own name in capitals") << QStringList{"save a", "rename 1 A"}
                                                             << QStringList{"A"} << QString();
        QTest::newRow("renamed blank") << QStringList{"save A", "rename 1  "} << QStringList{"A"} << "Nom vide";
        QTest::newRow("renamed, no such layout") << QStringList{"save A", "rename 2 B"} << QStringList{"A"}
                                                 << "Disposition introuvable";
        QTest::newRow("middle one removed") << QStringList{"save A", "save B", "save C", "remove 2"}
                                            << QStringList{"A", "C"} << QString();
        // A new save is appended; it does not go back to the place the removed layout had.
        QTest::newRow("removed, then saved again at the end")
            << QStringList{"save A", "save B", "remove 1", "save A"} << QStringList{"B", "A"} << QString();
        QTest::newRow("no such layout to remove") << QStringList{"save A", "remove 2"} << QStringList{"A"}
                                                  << "false";
        // clang-format on
    }
    void operations()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, names);
        QFETCH(QString, refusal);
        QString last;
        {
            // The scope destroys this controller before the next one is built.
            AppController app;
            NamedLayouts *layouts = app.namedLayouts();
            for (const QString &step : std::as_const(steps)) {
                const QString verb = step.section(u' ', 0, 0);
                // With no end given, section() keeps everything after the first space, further
                // spaces included: "rename 2 a" leaves "2 a", and the blank names survive to reach
                // the code under test.
                const QString rest = step.section(u' ', 1);
                if (verb == QLatin1String("save")) {
                    last = layouts->save(rest);
                } else if (verb == QLatin1String("rename")) {
                    // Steps count from 1, the layouts from 0: "2 C" renames index 1 to C.
                    last = layouts->rename(rest.section(u' ', 0, 0).toInt() - 1, rest.section(u' ', 1));
                } else {
                    last = layouts->remove(rest.toInt() - 1) ? QString() : QStringLiteral("false");
                }
            }
            // Each step overwrites the result, so a refusal of an earlier step would show only in
            // the names.
            QCOMPARE(last, refusal);
            QCOMPARE(layouts->names(), names);
            QCOMPARE(layouts->count(), names.size());
        }
        AppController again;
        QCOMPARE(again.namedLayouts()->names(), names);
    }

    // Everything a layout keeps comes back as it was; the focus goes.
    void recallGivesTheWallBack()
    {
        AppController app;
        app.layout()->setCols(3);
        app.layout()->setRows(2);
        app.layout()->setColFr({0.5, 0.3, 0.2});
        app.layout()->setRowFr({0.25, 0.75});
        app.assign(1, QStringLiteral("PC (B)"));
        Tile *tile = app.slotAt(1);
        tile->setAlias(QStringLiteral("Caméra 2"));
        tile->setShowClock(true);
        tile->setClockPos(4);
        tile->setClockScale(0.5);
        tile->setOverlays(TileOverlays::TitleSafe | TileOverlays::Timecode);
        tile->setAlarmFrozen(true);
        tile->setAlarmLost(true);
        tile->setAlarmLoudness(true);
        Tile *black = app.slotAt(0);
        black->setAlarmBlack(true);
        black->setAlarmSilence(true);
        QCOMPARE(app.namedLayouts()->save(QStringLiteral("Plateau")), QString());

        app.layout()->setPreset(2, 2);
        app.assign(1, QStringLiteral("PC (C)"));
        tile->setAlias(QString());
        tile->setShowClock(false);
        tile->setClockPos(0);
        tile->setClockScale(0.22);
        tile->setOverlays(0);
        tile->setAlarmFrozen(false);
        tile->setAlarmLost(false);
        tile->setAlarmLoudness(false);
        tile->setAlarmSilence(true);
        black->setAlarmBlack(false);
        black->setAlarmSilence(false);
        black->setAlarmLost(true);
        app.layout()->setFocused(2);

        // Read back by a new start, from the store.
        AppController other;
        QCOMPARE(other.namedLayouts()->names(), QStringList{QStringLiteral("Plateau")});
        QVERIFY(app.namedLayouts()->recall(0));
        QCOMPARE(app.layout()->cols(), 3);
        QCOMPARE(app.layout()->rows(), 2);
        QCOMPARE(app.layout()->colFr(), (QVariantList{0.5, 0.3, 0.2}));
        QCOMPARE(app.layout()->rowFr(), (QVariantList{0.25, 0.75}));
        QCOMPARE(app.layout()->focused(), -1);
        QCOMPARE(tile->sourceName(), QStringLiteral("PC (B)"));
        QCOMPARE(tile->alias(), QStringLiteral("Caméra 2"));
        QVERIFY(tile->showClock());
        QCOMPARE(tile->clockPos(), 4);
        QCOMPARE(tile->clockScale(), 0.5);
        QCOMPARE(tile->overlays(), TileOverlays::TitleSafe | TileOverlays::Timecode);
        const auto alarms = [](const Tile *t) {
            return QList<bool>{t->alarmFrozen(), t->alarmSilence(), t->alarmBlack(), t->alarmLost(),
                               t->alarmLoudness()};
        };
        QCOMPARE(alarms(tile), (QList<bool>{true, false, false, true, true}));
        QCOMPARE(alarms(black), (QList<bool>{false, true, true, false, false}));
        QVERIFY(!app.namedLayouts()->recall(1));
        QVERIFY(!app.namedLayouts()->recall(-1));
    }

    // A tile whose source stays keeps its receiver running and its picture
    // coming; only the tiles that change start again, once each.
    void recallRestartsOnlyWhatChanges()
    {
        TestSender kept(QStringLiteral("Kept"));
        QVERIFY(kept.isValid());
        kept.repeatUyvy(64, 36, 200, 20);
        AppController app;
        app.layout()->setPreset(2, 1);
        app.assign(0, kept.name());
        app.assign(1, QStringLiteral("PC (B)"));
        NdiReceiver *steady = app.slotAt(0)->receiver();
        // The connection must be up before the spy is attached, or the first connect would be
        // counted as a change.
        QTRY_VERIFY_WITH_TIMEOUT(steady->connected(), 15000);
        QCOMPARE(app.namedLayouts()->save(QStringLiteral("Deux")), QString());

        // Tile 1 on another source, a third column with a source.
        app.assign(1, QStringLiteral("PC (C)"));
        app.layout()->setCols(3);
        app.assign(2, QStringLiteral("PC (D)"));
        QVERIFY(app.slotAt(2)->receiver()->active());
        // Drops the starts caused by the assignments above, leaving only those of the recall.
        g_starts.clear();
        QSignalSpy connection(steady, &NdiReceiver::connectedChanged);
        std::atomic<int> frames{0};
        // The callback holds a reference to the counter, so the subscription must end before the
        // counter does; the reset at the end of the test sees to that. The counter is atomic so
        // that frames may be delivered on another thread.
        RawSubscription counting = steady->subscribeRaw([&frames](const ndi::VideoFrame *) { ++frames; }, {});

        QVERIFY(app.namedLayouts()->recall(0));
        // Comparing the whole list also rules out a second start of the same tile, and any start
        // of tile 0 or tile 2.
        QCOMPARE(g_starts, QStringList{QStringLiteral("\"PC (B)\" Proxy")});
        QCOMPARE(app.slotAt(1)->sourceName(), QStringLiteral("PC (B)"));
        QVERIFY(app.slotAt(1)->receiver()->active());
        // Out of the grid now: stopped, its source kept.
        QVERIFY(!app.slotAt(2)->receiver()->active());
        QCOMPARE(app.slotAt(2)->sourceName(), QStringLiteral("PC (D)"));
        // Counted after the recall, so frames received earlier cannot satisfy the wait: more than
        // five new ones must arrive.
        const int before = frames.load();
        QTRY_VERIFY_WITH_TIMEOUT(frames.load() > before + 5, 5000);
        QVERIFY(steady->active());
        QVERIFY(steady->connected());
        // Zero changes excludes even a brief drop followed by a reconnection, which connected()
        // alone would miss.
        QCOMPARE(connection.count(), 0);

        // Recalling the wall it already shows starts nothing, nor does one
        // that only differs in what the tiles watch for.
        g_starts.clear();
        QVERIFY(app.namedLayouts()->recall(0));
        QCOMPARE(g_starts, QStringList());
        app.slotAt(0)->setAlarmFrozen(true);
        app.slotAt(1)->setAlarmLost(true);
        QVERIFY(app.namedLayouts()->recall(0));
        QCOMPARE(g_starts, QStringList());
        QVERIFY(!app.slotAt(0)->alarmFrozen());
        QVERIFY(!app.slotAt(1)->alarmLost());
        QVERIFY(steady->connected());
        QCOMPARE(connection.count(), 0);
        counting.reset();
        kept.stopRepeating();
    }

    // A stored layout that does not read back is left out and left as it is;
    // the others are listed and a new one takes a key of its own.
    void corruptStoredLayouts_data()
    {
        QTest::addColumn<QVariant>("stored");
        const QString valid = storedLayout(QStringLiteral("X"));
        const auto edited = [&valid](const char *from, const char *to) {
            QString s = valid;
            return QVariant(s.replace(QLatin1String(from), QLatin1String(to)));
        };
        // clang-format off
        QTest::newRow("not JSON") << QVariant(QStringLiteral("{\"name\":"));
        QTest::newRow("a JSON list") << QVariant(QStringLiteral("[1,2]"));
        QTest::newRow("another version") << edited("\"version\":1", "\"version\":2");
        QTest::newRow("nine columns") << edited("\"cols\":1", "\"cols\":9");
        QTest::newRow("columns as text") << edited("\"cols\":1", "\"cols\":\"1\"");
        QTest::newRow("a fraction missing") << edited("\"colFr\":[1]", "\"colFr\":[]");
        QTest::newRow("a tile missing") << QVariant(valid.left(valid.indexOf(QLatin1String("\"tiles\":")))
                                                    + QStringLiteral("\"tiles\":[]}"));
        QTest::newRow("clock position 7") << edited("\"clockPos\":2", "\"clockPos\":7");
        QTest::newRow("unknown marks") << edited("\"overlays\":0", "\"overlays\":64");
        QTest::newRow("an alarm as a number") << edited("\"lost\":false", "\"lost\":0");
        QTest::newRow("the loudness alarm as text") << edited("\"loudness\":false", "\"loudness\":\"non\"");
        QTest::newRow("no alarms") << edited("\"alarms\":{", "\"watch\":{");
        QTest::newRow("empty name") << edited("\"name\":\"X\"", "\"name\":\"\"");
        QTest::newRow("a line break in the name") << edited("\"name\":\"X\"", "\"name\":\"X\\nY\"");
        QTest::newRow("the name of another") << QVariant(storedLayout(QStringLiteral("a")));
        QTest::newRow("not a text") << QVariant(QVariantList{1, 2});
        QTest::newRow("far too long") << QVariant(QString(NamedLayout::MaxBytes + 1, u' ') + valid);
        // clang-format on
    }
    void corruptStoredLayouts()
    {
        QFETCH(QVariant, stored);
        {
            hlr::test::StoredSettings s;
            s.setValue(QStringLiteral("layouts/1"), storedLayout(QStringLiteral("A")));
            s.setValue(QStringLiteral("layouts/2"), stored);
            s.setValue(QStringLiteral("layouts/3"), storedLayout(QStringLiteral("B")));
            // Not a layout key: never read.
            s.setValue(QStringLiteral("layouts/x"), QStringLiteral("?"));
        }
        AppController app;
        QCOMPARE(app.namedLayouts()->names(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        QCOMPARE(app.namedLayouts()->save(QStringLiteral("C")), QString());
        QVERIFY(app.namedLayouts()->remove(0));
        // The layouts that read back moved to their own files; the others
        // stayed in the INI file as they were, and their keys are not reused.
        const DocumentStore files(QStringLiteral("layouts"));
        hlr::test::StoredSettings s;
        const bool readsBack = s.value(QStringLiteral("layouts/2")).isNull();
        if (readsBack) {
            const QList<DocumentStore::Document> kept = files.readAll(NamedLayout::MaxBytes);
            QCOMPARE(kept.size(), 3);
            QCOMPARE(kept.at(0).key, 2);
            QCOMPARE(QString::fromUtf8(kept.at(0).bytes), stored.toString());
        } else {
            QCOMPARE(s.value(QStringLiteral("layouts/2")), stored);
            QVERIFY(!files.contains(2));
        }
        QVERIFY(files.contains(4));
        QVERIFY(!files.contains(1) && !s.contains(QStringLiteral("layouts/1")));
        QVERIFY(!s.contains(QStringLiteral("layouts/3")));
        QCOMPARE(app.namedLayouts()->names(), (QStringList{QStringLiteral("B"), QStringLiteral("C")}));
    }

    // A layout file cut anywhere, even inside a quoted value, is left out and
    // left untouched; the layout after it is listed, and the next one saved
    // takes a key of its own: nothing is written into the damaged file.
    void cutLayoutFiles_data()
    {
        QTest::addColumn<int>("cutAt");
        const int size = int(storedLayout(QStringLiteral("X")).toUtf8().size());
        for (const int at : {0, 1, 9, size / 3, size / 2, size - 2, size - 1})
            QTest::addRow("cut at %d of %d", at, size) << at;
    }
    void cutLayoutFiles()
    {
        QFETCH(int, cutAt);
        const DocumentStore files(QStringLiteral("layouts"));
        const QByteArray cut = storedLayout(QStringLiteral("Plateau \"jardin\"")).toUtf8().left(cutAt);
        QVERIFY(files.write(1, storedLayout(QStringLiteral("A")).toUtf8()));
        QVERIFY(files.write(2, cut));
        QVERIFY(files.write(3, storedLayout(QStringLiteral("B")).toUtf8()));
        {
            AppController app;
            QCOMPARE(app.namedLayouts()->names(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
            QCOMPARE(app.namedLayouts()->save(QStringLiteral("C")), QString());
            QCOMPARE(app.namedLayouts()->rename(1, QStringLiteral("B2")), QString());
        }
        AppController again;
        QCOMPARE(again.namedLayouts()->names(), (QStringList{QStringLiteral("A"), QStringLiteral("B2"), QStringLiteral("C")}));
        const QList<DocumentStore::Document> kept = files.readAll(NamedLayout::MaxBytes);
        QCOMPARE(kept.size(), 4);
        QCOMPARE(kept.at(1).key, 2);
        QCOMPARE(kept.at(1).bytes, cut);
        QCOMPARE(kept.at(3).key, 4);
    }

    // A file at the highest key there can be leaves no key for a new layout:
    // the save is refused, never written over that file, read or not.
    void noKeyLeftWritesOverNothing_data()
    {
        QTest::addColumn<bool>("readable");
        QTest::newRow("a layout") << true;
        QTest::newRow("a cut file") << false;
    }
    void noKeyLeftWritesOverNothing()
    {
        QFETCH(bool, readable);
        const DocumentStore files(QStringLiteral("layouts"));
        const int last = std::numeric_limits<int>::max();
        const QByteArray bytes = readable ? storedLayout(QStringLiteral("Dernière")).toUtf8()
                                          : storedLayout(QStringLiteral("Dernière")).toUtf8().left(20);
        QVERIFY(files.write(last, bytes));
        {
            AppController app;
            QVERIFY(!app.namedLayouts()->save(QStringLiteral("Nouvelle")).isEmpty());
            QCOMPARE(app.namedLayouts()->indexOf(QStringLiteral("Nouvelle")), -1);
        }
        const QList<DocumentStore::Document> kept = files.readAll(NamedLayout::MaxBytes);
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.at(0).key, last);
        QCOMPARE(kept.at(0).bytes, bytes);
    }

    // A recall is kept whole before the wall is written tile by tile: a process
    // killed on the way (here: the recall stored, one tile of two written)
    // finishes it at its next start, so the wall is the new layout, never a mix.
    void interruptedRecallFinishedAtStart()
    {
        NamedLayout layout;
        layout.name = QStringLiteral("Deux");
        layout.cols = 2;
        layout.rows = 1;
        layout.colFr = {0.5, 0.5};
        layout.rowFr = {1.0};
        NamedLayout::Tile first;
        first.source = QStringLiteral("PC (Nouveau 1)");
        NamedLayout::Tile second;
        second.source = QStringLiteral("PC (Nouveau 2)");
        second.alias = QStringLiteral("Deuxième");
        layout.tiles = {first, second};
        {
            AppController app;
            app.tiles().at(0)->setSourceName(QStringLiteral("PC (Ancien 1)"));
            app.tiles().at(1)->setSourceName(QStringLiteral("PC (Ancien 2)"));
        }
        {
            hlr::test::StoredSettings s;
            s.setValue(QStringLiteral("layouts/recalling"), QString::fromUtf8(layout.toJson()));
            s.setValue(QStringLiteral("slots/0/source"), first.source);
        }
        AppController app;
        QCOMPARE(app.tiles().at(0)->sourceName(), first.source);
        QCOMPARE(app.tiles().at(1)->sourceName(), second.source);
        QCOMPARE(app.tiles().at(1)->alias(), second.alias);
        QCOMPARE(app.layout()->cols(), 2);
        QCOMPARE(app.layout()->rows(), 1);
        QVERIFY(!hlr::test::StoredSettings().contains(QStringLiteral("layouts/recalling")));
    }

    // At most 32 layouts: the next is refused, a layout of a kept name still replaces.
    void limits()
    {
        AppController app;
        NamedLayouts *layouts = app.namedLayouts();
        for (int i = 1; i <= NamedLayouts::MaxLayouts; ++i)
            QCOMPARE(layouts->save(QStringLiteral("L%1").arg(i)), QString());
        QCOMPARE(layouts->save(QStringLiteral("one more")),
                 QStringLiteral("32 dispositions au plus : supprimez-en une"));
        QCOMPARE(layouts->count(), NamedLayouts::MaxLayouts);
        app.layout()->setCols(5);
        QCOMPARE(layouts->save(QStringLiteral("l7")), QString());
        QCOMPARE(layouts->at(6).cols, 5);
        // A tile's texts too long to read back are not kept.
        QVERIFY(layouts->remove(0));
        app.slotAt(0)->setAlias(QString(NamedLayout::MaxTextLength + 1, u'a'));
        QCOMPARE(layouts->save(QStringLiteral("long")),
                 QStringLiteral("Disposition trop grande pour être enregistrée"));
        // More layouts in the store than the bound: the first 32 are listed.
        hlr::test::StoredSettings().setValue(QStringLiteral("layouts/100"), storedLayout(QStringLiteral("extra")));
        hlr::test::StoredSettings().setValue(QStringLiteral("layouts/101"), storedLayout(QStringLiteral("extra 2")));
        AppController again;
        QCOMPARE(again.namedLayouts()->count(), NamedLayouts::MaxLayouts);
        QVERIFY(!again.namedLayouts()->names().contains(QStringLiteral("extra 2")));
    }

    // A layout kept before the tiles' alarms were stored holds them all off:
    // recalled, it switches them off, as it reads.
    void layoutKeptBeforeAlarmsSwitchesThemOff()
    {
        // As kept before the loudness alarms: without their member.
        QString stored = storedLayout(QStringLiteral("Avant"));
        const QLatin1String loudness(",\"loudness\":false");
        QVERIFY(stored.contains(loudness));
        stored.remove(loudness);
        QVERIFY(stored.contains(
            QLatin1String("\"alarms\":{\"black\":false,\"frozen\":false,\"lost\":false,\"silence\":false}")));
        hlr::test::StoredSettings().setValue(QStringLiteral("layouts/1"), stored);
        AppController app;
        Tile *tile = app.slotAt(0);
        tile->setAlarmFrozen(true);
        tile->setAlarmSilence(true);
        tile->setAlarmBlack(true);
        tile->setAlarmLost(true);
        tile->setAlarmLoudness(true);
        QVERIFY(app.namedLayouts()->recall(0));
        QVERIFY(!tile->alarmFrozen() && !tile->alarmSilence() && !tile->alarmBlack() && !tile->alarmLost());
        QVERIFY(!tile->alarmLoudness());
        QCOMPARE(tile->sourceName(), QStringLiteral("PC (A)"));
    }

    // A layout keeping one of this application's own outputs leaves that tile's source alone.
    void ownOutputNotPutBack()
    {
        QString own;
        {
            AppController app;
            own = app.router()->machineName() + QStringLiteral(" (%1)").arg(app.mosaic()->name());
            QVERIFY(app.isOwnOutput(own));
        }
        hlr::test::StoredSettings().setValue(QStringLiteral("layouts/1"), storedLayout(QStringLiteral("Loop"), own));
        AppController app;
        app.assign(0, QStringLiteral("PC (A)"));
        QVERIFY(app.namedLayouts()->recall(0));
        QCOMPARE(app.slotAt(0)->sourceName(), QStringLiteral("PC (A)"));
    }
};

HLR_TEST_MAIN(TestNamedLayouts)
#include "tst_namedlayouts.moc"
