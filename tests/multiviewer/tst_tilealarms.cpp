#include "TestEnvironment.h"
#include "TestSender.h"

#include "control/AlarmCommands.h"
#include "control/CommandInterpreter.h"
#include "multiviewer/AlarmLog.h"
#include "multiviewer/Tile.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>

#include <functional>
#include <memory>

using hlr::test::TestSender;

namespace {

constexpr int kFrozenMs = 600;
constexpr int kSilentMs = 800;

// Calls `send` every 20 ms for `ms`, or until `done` holds; the events run meanwhile.
bool drive(int ms, const std::function<void()> &send, const std::function<bool()> &done = {})
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (done && done())
            return true;
        if (send)
            send();
        QTest::qWait(20);
    }
    return done && done();
}

// A tile receiving a sender of this test, with the alarms asked for.
struct Fixture
{
    std::unique_ptr<TestSender> sender;
    Tile tile{0};
    std::unique_ptr<AlarmLog> log;
    int frame = 0;

    explicit Fixture(const QString &part)
        : sender(std::make_unique<TestSender>(part))
    {
        log = std::make_unique<AlarmLog>(QList<Tile *>{&tile});
        tile.alarms()->setDelays(kFrozenMs, kSilentMs);
    }
    ~Fixture() { tile.receiver()->stop(); }

    void watch(TileAlarms::Kind kind)
    {
        tile.setAlarmFrozen(kind == TileAlarms::Frozen);
        tile.setAlarmSilence(kind == TileAlarms::Silence);
        tile.setAlarmBlack(kind == TileAlarms::Black);
        tile.setAlarmLost(kind == TileAlarms::Lost);
        tile.setAlarmLoudness(kind == TileAlarms::Loud || kind == TileAlarms::Peak || kind == TileAlarms::Quiet);
    }
    void start(const QString &name = {})
    {
        tile.setSourceName(name.isEmpty() ? sender->name() : name);
        tile.receiver()->start(tile.sourceName(), true);
    }
    // A picture unlike the one before, and sound at -20 dBFS.
    void lively()
    {
        sender->sendUyvy(64, 48, uint8_t(60 + (++frame % 2) * 100));
        sender->sendAudio(0.1f);
    }
    bool connect()
    {
        return drive(
            10000, [this] { lively(); }, [this] { return tile.receiver()->connected(); });
    }
    int events(TileAlarms::Kind kind) const
    {
        int n = 0;
        for (const AlarmLog::Event &e : log->events())
            n += e.kind == kind ? 1 : 0;
        return n;
    }
};

} // namespace

class TestTileAlarms : public QObject
{
    Q_OBJECT

private slots:
    void init() { hlr::test::StoredSettings().clear(); }

    // Each alarm: quiet while the source is lively, raised once its condition has
    // lasted, one event however long it lasts, cleared when the source is lively again.
    void conditions_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("delayMs");
        // What the sender does while the condition should hold.
        QTest::addColumn<std::function<void(TestSender &, int)>>("condition");
        // clang-format off
        QTest::newRow("frozen picture") << int(TileAlarms::Frozen) << kFrozenMs
                                        << std::function<void(TestSender &, int)>([](TestSender &s, int) {
                                               s.sendUyvy(64, 48, 150);
                                               s.sendAudio(0.1f);
                                           });
        QTest::newRow("silence, -70 dBFS") << int(TileAlarms::Silence) << kSilentMs
                                           << std::function<void(TestSender &, int)>([](TestSender &s, int n) {
                                                  s.sendUyvy(64, 48, uint8_t(60 + (n % 2) * 100));
                                                  s.sendAudio(0.0003f);
                                              });
        QTest::newRow("silence, no audio") << int(TileAlarms::Silence) << kSilentMs
                                           << std::function<void(TestSender &, int)>([](TestSender &s, int n) {
                                                  s.sendUyvy(64, 48, uint8_t(60 + (n % 2) * 100));
                                              });
        QTest::newRow("black picture") << int(TileAlarms::Black) << 0
                                       << std::function<void(TestSender &, int)>([](TestSender &s, int) {
                                              s.sendUyvy(64, 48, 16);
                                              s.sendAudio(0.1f);
                                          });
        // Too loud and too quiet take ten seconds (LoudnessWatch's own test).
        QTest::newRow("true peak over -1 dBTP") << int(TileAlarms::Peak) << 0
                                                << std::function<void(TestSender &, int)>([](TestSender &s, int n) {
                                                       s.sendUyvy(64, 48, uint8_t(60 + (n % 2) * 100));
                                                       s.sendTone(-0.5, 2, 480);
                                                   });
        // clang-format on
    }
    void conditions()
    {
        QFETCH(int, kind);
        QFETCH(int, delayMs);
        using Condition = std::function<void(TestSender &, int)>;
        QFETCH(Condition, condition);
        Fixture f(QStringLiteral("alarm %1").arg(QTest::currentDataTag()));
        QVERIFY(f.sender->isValid());
        f.watch(TileAlarms::Kind(kind));
        f.start();
        QVERIFY(f.connect());
        // Lively for longer than any delay: nothing raised. Sound at -50 dBFS counts as sound.
        drive(1500, [&f] {
            f.sender->sendUyvy(64, 48, uint8_t(60 + (++f.frame % 2) * 100));
            f.sender->sendAudio(0.003f);
        });
        QCOMPARE(f.tile.alarms()->active(), 0);
        QCOMPARE(f.log->events().size(), size_t(0));

        QElapsedTimer since;
        since.start();
        int n = 0;
        QVERIFY(drive(
            8000, [&] { condition(*f.sender, ++n); },
            [&f, kind] { return f.tile.alarms()->isRaised(TileAlarms::Kind(kind)); }));
        QVERIFY2(since.elapsed() >= delayMs - 50, qPrintable(QString::number(since.elapsed())));
        QCOMPARE(f.tile.alarms()->active(), 1 << kind);
        QCOMPARE(f.tile.alarms()->text(), TileAlarms::label(TileAlarms::Kind(kind)));
        QCOMPARE(f.log->activeCount(), 1);
        // The panel's entry in the colour the tile shows.
        QCOMPARE(f.log->data(f.log->index(0), AlarmLog::ColourRole).value<QColor>(), f.tile.alarms()->colour());

        // Lasting: still one event.
        drive(1200, [&] { condition(*f.sender, ++n); });
        QCOMPARE(f.events(TileAlarms::Kind(kind)), 1);
        QCOMPARE(f.log->events().size(), size_t(1));

        QVERIFY(drive(
            5000, [&f] { f.lively(); }, [&f] { return f.tile.alarms()->active() == 0; }));
        QCOMPARE(f.log->activeCount(), 0);
        QVERIFY(!f.log->events().front().until.isNull());
        QVERIFY(f.log->events().front().since <= f.log->events().front().until);
    }

    // A black picture is one state: black, never also frozen, however long it
    // lasts. A still picture after it is frozen once the delay has passed.
    void blackIsNotFrozen()
    {
        Fixture f(QStringLiteral("alarm black still"));
        QVERIFY(f.sender->isValid());
        f.tile.setAlarmFrozen(true);
        f.tile.setAlarmBlack(true);
        f.start();
        QVERIFY(f.connect());
        const auto black = [&f] {
            f.sender->sendUyvy(64, 48, 16);
            f.sender->sendAudio(0.1f);
        };
        QVERIFY(drive(5000, black, [&f] { return f.tile.alarms()->isRaised(TileAlarms::Black); }));
        drive(3 * kFrozenMs, black);
        QCOMPARE(f.tile.alarms()->active(), 1 << TileAlarms::Black);
        QVERIFY(!f.tile.receiver()->frozen());
        QCOMPARE(f.events(TileAlarms::Frozen), 0);

        const auto still = [&f] {
            f.sender->sendUyvy(64, 48, 150);
            f.sender->sendAudio(0.1f);
        };
        QVERIFY(drive(5000, still, [&f] { return f.tile.alarms()->isRaised(TileAlarms::Frozen); }));
        QVERIFY(!f.tile.alarms()->isRaised(TileAlarms::Black));
    }

    // A source seen and then gone is lost as soon as the receiver says so; one
    // never seen gets its time to connect first.
    void lost()
    {
        Fixture f(QStringLiteral("alarm lost"));
        f.watch(TileAlarms::Lost);
        f.start();
        QVERIFY(f.connect());
        f.sender.reset();
        QElapsedTimer since;
        since.start();
        QVERIFY(drive(6000, {}, [&f] { return f.tile.alarms()->isRaised(TileAlarms::Lost); }));
        QVERIFY2(since.elapsed() < TileAlarms::ConnectGraceMs, qPrintable(QString::number(since.elapsed())));
        QCOMPARE(f.tile.alarms()->colour(), TileAlarms::colour(TileAlarms::Lost));
        drive(1500, {});
        QCOMPARE(f.events(TileAlarms::Lost), 1);

        // Another source, never there: raised after the grace, not before.
        f.tile.receiver()->stop();
        QTRY_COMPARE(f.log->activeCount(), 0);
        f.start(QStringLiteral("NOWHERE (absent)"));
        since.restart();
        QVERIFY(
            drive(TileAlarms::ConnectGraceMs + 2000, {}, [&f] { return f.tile.alarms()->isRaised(TileAlarms::Lost); }));
        QVERIFY2(since.elapsed() >= TileAlarms::ConnectGraceMs - 50, qPrintable(QString::number(since.elapsed())));
        QCOMPARE(f.events(TileAlarms::Lost), 2);

        // Switched off while raised: cleared, and nothing more.
        f.tile.setAlarmLost(false);
        QCOMPARE(f.tile.alarms()->active(), 0);
        QCOMPARE(f.log->activeCount(), 0);
    }

    // Tiles that watch nothing raise nothing; the receiver measures nothing for them.
    void offByDefault()
    {
        Fixture f(QStringLiteral("alarm off"));
        f.start();
        QVERIFY(f.connect());
        drive(1500, [&f] {
            f.sender->sendUyvy(64, 48, 16);
            f.sender->sendTone(-0.5, 2, 480);
        });
        QVERIFY(f.tile.receiver()->isBlack());
        QVERIFY(f.tile.receiver()->recentTruePeakDb() > LoudnessWatch::PeakLimit);
        QVERIFY(!f.tile.receiver()->frozen());
        QVERIFY(!f.tile.receiver()->silent());
        QCOMPARE(f.log->events().size(), size_t(0));
    }

    // What a tile watches for is stored with it.
    void stored()
    {
        {
            Tile tile(3);
            tile.setAlarmFrozen(true);
            tile.setAlarmLost(true);
        }
        Tile again(3);
        QVERIFY(again.alarmFrozen());
        QVERIFY(again.alarmLost());
        QVERIFY(!again.alarmSilence());
        QVERIFY(!again.alarmBlack());
        QCOMPARE(hlr::test::StoredSettings().value("slots/3/alarmFrozen").toBool(), true);
    }

    // The remote "alarms": events with their times, the tiles that watch.
    void report()
    {
        Fixture f(QStringLiteral("alarm report"));
        f.watch(TileAlarms::Black);
        f.tile.setAlias(QStringLiteral("Plateau"));
        CommandInterpreter interpreter(nullptr);
        alarmcommands::install(interpreter, f.log.get());
        QVariantMap reply = interpreter.execute(QStringLiteral("alarms"), {});
        QCOMPARE(reply.value("ok").toBool(), true);
        QCOMPARE(reply.value("events").toList().size(), 0);
        QCOMPARE(reply.value("tiles").toList().size(), 1);

        f.start();
        QVERIFY(f.connect());
        QVERIFY(drive(
            5000, [&f] { f.sender->sendUyvy(64, 48, 16); }, [&f] { return f.tile.alarms()->active() != 0; }));
        reply = interpreter.execute(QStringLiteral("alarms"), {});
        QCOMPARE(reply.value("active").toInt(), 1);
        const QVariantMap event = reply.value("events").toList().value(0).toMap();
        QCOMPARE(event.value("tile").toInt(), 1);
        QCOMPARE(event.value("name").toString(), QStringLiteral("Plateau"));
        QCOMPARE(event.value("kind").toString(), QStringLiteral("black"));
        QCOMPARE(event.value("active").toBool(), true);
        QVERIFY(event.value("until").isNull());
        QVERIFY(QDateTime::fromString(event.value("since").toString(), Qt::ISODate).isValid());
        const QVariantMap tile = reply.value("tiles").toList().value(0).toMap();
        QCOMPARE(tile.value("raised").toStringList(), QStringList{"black"});
        QCOMPARE(tile.value("watch").toMap().value("black").toBool(), true);
        QCOMPARE(tile.value("watch").toMap().value("frozen").toBool(), false);
    }
};

HLR_TEST_MAIN(TestTileAlarms)
#include "tst_tilealarms.moc"
