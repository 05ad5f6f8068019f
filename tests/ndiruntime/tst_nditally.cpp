/*
 * Checks the tally light signalling between NDI senders and receivers, inside one process and
 * against a probe program in another. A receiver states whether it has the source on programme or
 * preview, and the sender must report the combined state of its receivers. State travels one way:
 * setTally() hands it to a receiver, the connection carries it, and tallyUntil() polls the sender
 * until it shows up or time runs out. Source ties a sender to a scope, so ending that scope is how
 * a test takes a source away.
 */
#include "TestEnvironment.h"

#include "ProbeProcess.h"
#include "RuntimeHelpers.h"

#include <QElapsedTimer>
#include <QProcess>

#include <memory>

namespace {

// Waits until the sender reports this tally; the last state seen otherwise.
QString tallyUntil(NDIlib_send_instance_t sender, bool program, bool preview, int timeoutMs = 5000)
{
    // Kept outside the loop so that the text returned on timeout describes the final query.
    NDIlib_tally_t tally{};
    QElapsedTimer timer;
    timer.start();
    do {
        // The result is ignored on purpose: false only means nothing changed within 100 ms, and
        // the current state is filled in all the same.
        NDIlib_send_get_tally(sender, &tally, 100);
        if (tally.on_program == program && tally.on_preview == preview)
            return QStringLiteral("ok");
    } while (timer.elapsed() < timeoutMs);
    // A text instead of a bool lets QCOMPARE print the state that was stuck.
    return QStringLiteral("program=%1 preview=%2").arg(tally.on_program).arg(tally.on_preview);
}

// QVERIFY returns from this helper alone, so a refused tally is recorded as a failure while the
// calling test runs on.
void setTally(NDIlib_recv_instance_t recv, bool program, bool preview)
{
    const NDIlib_tally_t tally{program, preview};
    QVERIFY(NDIlib_recv_set_tally(recv, &tally));
}

struct Source
{
    explicit Source(const char *name)
    {
        NDIlib_send_create_t settings{name, nullptr, false, false};
        sender = NDIlib_send_create(&settings);
        // The full name, not the short one passed in, is what receivers look for.
        fullName = NDIrt_send_get_name(sender);
    }
    ~Source() { NDIlib_send_destroy(sender); }
    NDIlib_send_instance_t sender = nullptr;
    QByteArray fullName;
};

} // namespace

class TestNdiTally : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(NDIlib_initialize()); }

    // Programme or preview from any receiver counts; it goes with the receiver.
    void combinesItsReceivers()
    {
        Source source("Tally mix");
        NDIlib_recv_instance_t a = rt::makeReceiver(source.fullName);
        // The second receiver asks for the reduced picture, so both kinds of connection feed the
        // sum.
        NDIlib_recv_instance_t b = rt::makeReceiver(source.fullName, true);
        QVERIFY(rt::waitConnected(a, 5000) && rt::waitConnected(b, 5000));
        // Starts as true, so a call that left the struct untouched would fail the check two lines
        // down.
        NDIlib_tally_t tally{true, true};
        QVERIFY(!NDIlib_send_get_tally(source.sender, &tally, 0));
        QVERIFY(!tally.on_program && !tally.on_preview);

        setTally(a, true, false);
        QCOMPARE(tallyUntil(source.sender, true, false), QStringLiteral("ok"));
        // Reported once: the same state again is no change.
        QVERIFY(!NDIlib_send_get_tally(source.sender, &tally, 50));
        QVERIFY(tally.on_program && !tally.on_preview);
        setTally(b, false, true);
        QCOMPARE(tallyUntil(source.sender, true, true), QStringLiteral("ok"));
        setTally(a, false, false);
        QCOMPARE(tallyUntil(source.sender, false, true), QStringLiteral("ok"));
        // Receiver a was cleared before, so the preview still set by b can vanish only with b
        // itself.
        NDIlib_recv_destroy(b);
        QCOMPARE(tallyUntil(source.sender, false, false), QStringLiteral("ok"));
        NDIlib_recv_destroy(a);
    }

    // Set before there is a connection, and told again to a sender that came back.
    void keptAcrossConnections()
    {
        auto source = std::make_unique<Source>("Tally again");
        // Copied because reset() below destroys the object that holds the name.
        const QByteArray name = source->fullName;
        NDIlib_recv_instance_t recv = rt::makeReceiver(name);
        setTally(recv, false, true);
        QVERIFY(rt::waitConnected(recv, 5000));
        QCOMPARE(tallyUntil(source->sender, false, true), QStringLiteral("ok"));

        source.reset();
        // Without waiting for the loss, the later wait could succeed on the old connection.
        QVERIFY(rt::waitConnected(recv, 5000, false));
        // Changed while nobody is connected: the new sender must get this state, not the preview
        // told to the first one.
        setTally(recv, true, false);
        source = std::make_unique<Source>("Tally again");
        QCOMPARE(source->fullName, name);
        QVERIFY(rt::waitConnected(recv, 10000));
        QCOMPARE(tallyUntil(source->sender, true, false), QStringLiteral("ok"));
        NDIlib_recv_destroy(recv);
    }

    void nullArguments()
    {
        const NDIlib_tally_t tally{true, false};
        QVERIFY(!NDIlib_recv_set_tally(nullptr, &tally));
        // Both fields start as true to show that a failing call clears them.
        NDIlib_tally_t out{true, true};
        QVERIFY(!NDIlib_send_get_tally(nullptr, &out, 10));
        QVERIFY(!out.on_program && !out.on_preview);
        Source source("Tally null");
        QVERIFY(!NDIlib_send_get_tally(source.sender, nullptr, 0));
    }

    // The probe in another process tells its tally to our sender, and says what
    // our receiver tells its own.
    void acrossProcesses()
    {
        Source source("Tally local");
        QProcess watcher;
        watcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        watcher.start(ProbeProcess::program(),
                      {"--source", QString::fromUtf8(source.fullName), "--seconds", "60", "--tally", "preview"});
        // Ten seconds, since the child process has to start and connect first.
        QCOMPARE(tallyUntil(source.sender, false, true, 10000), QStringLiteral("ok"));
        watcher.terminate();
        QVERIFY(watcher.waitForFinished(10000));
        QCOMPARE(tallyUntil(source.sender, false, false), QStringLiteral("ok"));

        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(ProbeProcess::program(), {"--send", "Tally probe", "--size", "320x180", "--seconds", "60"});
        QVERIFY(probe.waitForReadyRead(20000));
        const QByteArray ready = probe.readLine().trimmed();
        QVERIFY2(ready.startsWith("ready source="), ready.constData());
        // The prefix "ready source=" has 5 + 1 + 7 = 13 characters; the rest of the line is the
        // source name.
        NDIlib_recv_instance_t recv = rt::makeReceiver(ready.mid(13));
        setTally(recv, true, false);
        QVERIFY(rt::waitConnected(recv, 5000));
        QElapsedTimer timer;
        timer.start();
        QByteArray line;
        while (line != "tally program=1 preview=0" && timer.elapsed() < 10000) {
            // Reads whole lines only, as readLine() would also hand out half of one. Other output
            // is skipped until the expected line comes.
            if (probe.canReadLine())
                line = probe.readLine().trimmed();
            else
                probe.waitForReadyRead(100);
        }
        QCOMPARE(line, QByteArray("tally program=1 preview=0"));
        NDIlib_recv_destroy(recv);
        probe.terminate();
        QVERIFY(probe.waitForFinished(10000));
    }
};

HLR_TEST_MAIN(TestNdiTally)
#include "tst_nditally.moc"
